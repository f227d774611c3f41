// The scene renderer: object layers (one drawing pass each) in eleven render modes, and the
// normalisation cube map of the bump mode.
#pragma once

#include <GL/gl.h>

#include "scene/object_layers.h"

struct Scene3ds;

// Draws every pass through the per-polygon path (one glBegin/glEnd per polygon) instead of the
// vertex arrays: the reference the arrays are checked against. Set by tests and probes only.
extern int renderReferencePath;

// The normalisation cube map of the bump mode: a GL texture name, -1 until the first bump pass.
extern int normalizationCubeMap;

// Draws every layer of the list in order, blending by the layer or ONE, ZERO; clearDepth
// exactly 1 clears the depth buffer before each layer. The caller sets the modelview matrix.
void renderLayers(Scene3ds* scene, const ObjectLayer* layers, float clearDepth);

// One pass over the whole scene in the layer's mode, with its culling, line width and texture;
// the blend function and the current colour are the caller's.
void renderLayer(Scene3ds* scene, const ObjectLayer* layer);

// Generates and fills normalizationCubeMap: six 32 x 32 faces of unit directions.
void createNormalizationCubeMap();

// The RGB bytes of texel (row, column) of cube face 0 to 5 (+x, -x, +y, -y, +z, -z): the unit
// direction through the texel centre, mapped from [-1, 1] to [0, 255].
void normalizationCubeTexel(int face, int row, int column, unsigned char* rgb);
