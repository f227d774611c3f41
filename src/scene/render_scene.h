// Scenes prepared for drawing: the materials' textures and the vertex arrays, once per scene.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <stdint.h>

#include "scene/object_layers.h"
#include "scene/scene.h"

#define RENDER_MAX_SCENES 128     // cached scenes and objectMorph's private copies

// Faces in a row of one object with the same material; the lit passes change material and the
// textured pass texture only between runs. Faces of fewer than three corners belong to runs too
// (they choose materials like any face) but add no corners.
struct RenderRun {
    int first;     // first corner in the streams
    int count;     // corners
    int object;    // index in the scene's objects
    const Material* material;
    int texture;   // the material's texture slot, or RENDER_TEXTURE_NONE / _MISSING
};

// The streams hold the fan triangles (v[i-1], v[i], v[0]), i = 2 .. n-1, of every polygon of three
// corners or more: the order in which the GL splits a polygon, so that both paths light, fill and
// outline the same pixels. The opaque faces of all objects come first, then the transparent ones.
struct RenderScene {
    Scene3ds* scene;
    int moving;              // positions rewritten every frame: drawn from client memory
    int moved;               // positions changed since the streams were last refreshed
    int texturesLoaded;
    int materialCount;
    const Material** materials;  // in list order
    int* materialTextures;       // slot, RENDER_TEXTURE_NONE or RENDER_TEXTURE_MISSING
    int cornerCount;
    int opaqueCorners;
    float* positions;        // 3 per corner
    float* vertexNormals;    // 3 per corner
    float* faceNormals;      // 3 per corner
    float* texCoords;        // 2 per corner
    GLboolean* edgeFlags;    // the edge from this corner to the next is one of the polygon's
    uint16_t* cornerVertex;  // the corner's vertex in its run's object
    float* lightVectors;     // 3 per corner, rewritten by each bump pass; null until a bump layer asks
    int runCount;
    int opaqueRuns;          // runs[0 .. opaqueRuns) opaque, the rest transparent
    RenderRun* runs;
    int normalLineCount;     // one line per opaque face of three corners or more
    float* normalLines;      // 6 per line: the face centre and centre + 10 * normal
    GLuint buffer;           // buffer object with the static streams; 0 without
    GLintptrARB positionsAt, vertexNormalsAt, faceNormalsAt, texCoordsAt, edgeFlagsAt;
};

// The prepared record of a scene, or null for a scene never prepared.
RenderScene* renderSceneFind(const Scene3ds* scene);

// The slot to bind for a material in the textured pass, or RENDER_TEXTURE_NONE / _MISSING.
int renderMaterialTexture(const RenderScene* prepared, const Material* material);

// Makes a scene ready for drawing, once per scene however many sections share it: loads the
// materials' texture files (looked for beside `modelPath`, then as written; one warning per
// file that cannot be used) and builds the vertex arrays the passes of `layers` draw from.
// `moving`: the scene's positions change every frame (objectMorph). Loading only.
// Where a material's texture `file` of the model at `model` is found: beside the model first (the
// model's directory and the file's own name, whatever its case), then as written, with Windows
// separators turned round; through the file layer, so archive members count. 1 with the path in
// `out`, else 0.
int renderFindTextureFile(const char* model, const char* file, char* out, size_t size);

void renderPrepareScene(Scene3ds* scene, const char* modelPath, const ObjectLayer* layers, int moving);

// The scene's vertex positions were rewritten; the arrays follow at the next draw.
void renderSceneMoved(const Scene3ds* scene);

// Forgets every prepared scene and frees its arrays and buffer object; the material textures are
// the texture manager's to release. For a demo loaded again in the same process.
void renderSceneReset();

// Recomputes the normal lines of the opaque faces from the scene's positions.
void renderFillNormalLines(RenderScene* prepared);
