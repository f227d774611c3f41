// The scene renderer: object layers (one drawing pass each) in eleven render modes, and the
// normalisation cube map of the bump mode.
#pragma once

#include <GL/gl.h>

struct Scene3ds;

// Render modes by number; 0 draws nothing.
enum RenderMode {
    RENDER_NONE,
    RENDER_VERTEXES,    // every vertex as a point
    RENDER_WIREFRAME,   // polygon edges
    RENDER_COLOR,       // filled polygons in the layer colour
    RENDER_FLAT,        // lit, one normal per face, materials
    RENDER_SHADED,      // lit, vertex normals, materials
    RENDER_NORMALS,     // one line per face along its normal
    RENDER_TEXTURE,     // the materials' textures
    RENDER_ENVIRONMENT, // sphere-mapped texture
    RENDER_CELL,        // one-dimensional sphere-mapped ramp
    RENDER_OUTLINE,     // back-facing edges: a silhouette over a filled pass
    RENDER_BUMP,        // per-pixel diffuse lighting with a normal map
    RENDER_MODE_COUNT
};

// One drawing pass over a whole scene; made by loadObjectLayers, all zero but lineWidth 1.
struct ObjectLayer {
    ObjectLayer* next;   // in script order
    char* node;          // a name, not used in drawing
    int mode;            // RenderMode
    int blendEnabled;    // use blendSrc, blendDst; else ONE, ZERO
    GLenum blendSrc, blendDst;
    int alphaEnabled;    // the "alpha" line: read, not used in drawing
    GLenum alphaFunc;
    float alphaFrom, alphaTo;
    float color[4];      // the current colour of the pass; the light colour in the lit modes
    float lineWidth;     // line width, or point size in the vertexes mode
    GLenum cullFace;     // GL_FRONT or GL_BACK
    int cullEnabled;
    int texture;         // texture slot (a ramp in the cell mode); 0 for none
    char* textureFile;   // the path of the "texture" line, as written; null without one
};

// Draws every pass through the per-polygon path (one glBegin/glEnd per polygon) instead of the
// vertex arrays: the reference the arrays are checked against. Set by tests and probes only.
extern int renderReferencePath;

// The normalisation cube map of the bump mode: a GL texture name, -1 until the first bump pass.
extern int normalizationCubeMap;

// Makes a scene ready for drawing, once per scene however many sections share it: loads the
// materials' texture files (looked for beside `modelPath`, then as written; one warning per
// file that cannot be used) and builds the vertex arrays the passes of `layers` draw from.
// `moving`: the scene's positions change every frame (objectMorph). Loading only.
void renderPrepareScene(Scene3ds* scene, const char* modelPath, const ObjectLayer* layers, int moving);

// The scene's vertex positions were rewritten; the arrays follow at the next draw.
void renderSceneMoved(const Scene3ds* scene);

// Forgets every prepared scene and frees its arrays and buffer object; the material textures are
// the texture manager's to release. For a demo loaded again in the same process.
void renderSceneReset();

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
