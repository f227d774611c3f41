// What the renderer's files share: the prepared form of a scene (material textures and vertex
// arrays) and the geometry of each pass on the two paths.
#pragma once

#include <GL/gl.h>
#include <stdint.h>

#include "scene/render.h"
#include "scene/scene.h"

#define RENDER_MAX_SCENES 128     // cached scenes and objectMorph's private copies
#define RENDER_TEXTURE_NONE (-2)  // a material without a texture map: its faces are not textured
#define RENDER_TEXTURE_MISSING (-1)  // a map whose file could not be used: drawn untextured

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

// glMaterial of the material's colours: ambient and specular with alpha 1, diffuse with
// alpha 1 - transparency, so that lit transparent faces blend by their transparency.
void renderApplyMaterial(const Material* material);

// The normals pass line of a face of three corners or more: its centre, and the centre moved
// 10 units along the face normal.
void renderFaceNormalLine(const SceneObject* object, const SceneFace* face, float* line);

// Recomputes the normal lines of the opaque faces from the scene's positions.
void renderFillNormalLines(RenderScene* prepared);

// Rewrites every vertex's lightVector for the bump pass: the direction to a light 500 units from
// the object origin towards the viewer, in the vertex's tangent frame. Reads the modelview.
void renderBumpLightVectors(Scene3ds* scene);

// Geometry of the passes. The GL state around each is set by renderLayer; both paths draw the
// same primitives in the same order. `prepared` may be null on the reference path.
void refDrawPoints(const Scene3ds* scene);
void refDrawPositions(const Scene3ds* scene);          // wireframe, color, outline
void refDrawLit(const Scene3ds* scene, int smooth);    // flat (face normals) or shaded
void refDrawNormals(const Scene3ds* scene);
void refDrawTextured(const Scene3ds* scene, const RenderScene* prepared);
void refDrawVertexNormals(const Scene3ds* scene);      // environment, cell
void refDrawBump(const Scene3ds* scene);

void arrayDrawPoints(const Scene3ds* scene);
void arrayDrawPositions(RenderScene* prepared);
void arrayDrawLit(RenderScene* prepared, int smooth);
void arrayDrawNormals(RenderScene* prepared);
void arrayDrawTextured(RenderScene* prepared);
void arrayDrawVertexNormals(RenderScene* prepared);
void arrayDrawBump(RenderScene* prepared);

// The textured pass's choice for one face, shared by both paths: -1 to skip the face, else
// the slot to bind or RENDER_TEXTURE_MISSING to draw it untextured. `bound` is the choice made
// for the face before (RENDER_TEXTURE_MISSING at the start of the pass).
int renderTextureForFace(const Material* material, int texture, int bound);

// Binds `choice` (from renderTextureForFace) unless it is bound already; returns it.
int renderBindTextureChoice(int choice, int bound);
