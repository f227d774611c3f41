// Scenes: the in-memory model of a 3DS or LWO2 file, its readers, its post-processing and the cache
// that shares one scene between every section naming the same file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define SCENE_FORMAT_3DS 1
#define SCENE_FORMAT_LWO2 2
#define SCENE_CACHE_SLOTS 64
#define SCENE_NAME_MAX 255  // longer names in a file are cut to this many characters

struct Material {
    Material* next;
    char* name;          // owned; null when the file gives none
    char* textureFile;   // owned; image file of the texture map, null for none
    int textureRef;      // 0: no texture; 1 for a 3DS map; the image clip index for LWO2
    float ambient[3];
    float diffuse[3];
    float specular[3];
    float shininess;     // given to GL unchanged as the specular exponent
    float transparency;  // any value but exactly 0 makes the material's faces transparent
};

struct FaceCorner {
    uint16_t vertexIndex;  // below the object's vertexCount once a reader has returned the scene
    float u, v;
};

// The fields are ordered to leave no padding: 40 bytes a face.
struct SceneFace {
    FaceCorner* corners;   // points into the object's cornerStore
    Material* material;    // null for none
    float normal[3];       // unit normal, or zero for a face whose first three corners are collinear
    int tagIndex;          // LWO2 surface tag, -1 for none; 0 for 3DS
    uint16_t cornerCount;  // 3 for 3DS, 1 to 1023 for LWO2
    uint16_t flags;        // the 3DS face flags as read
};

// Sixteen floats, in this order (the renderer hands them to GL with strides).
struct SceneVertex {
    float position[3];
    float normalWeight;  // faces using the vertex while normals are summed, afterwards the reciprocal
    float normal[3];     // mean of the face normals around the vertex, not rescaled
    float tangent[3];    // unit, direction of increasing u
    float bitangent[3];  // unit, direction of increasing v
    float lightVector[3];  // rewritten by the bump render mode each time it draws
};

struct UvEntry {
    float u, v;
    int pointIndex;    // LWO2 only; in a 3DS set entry i belongs to vertex i
    int polygonIndex;  // LWO2 per-polygon sets only
};

struct UvSet {
    UvSet* next;
    int count;
    bool perPolygon;  // LWO2 VMAD sets
    UvEntry* entries;
};

struct SceneObject {
    char* name;  // owned; the 3DS object name, null for LWO2 layers
    int faceCount;
    int vertexCount;
    int uvSetCount;
    SceneFace* faces;
    SceneVertex* vertices;
    UvSet* uvSets;  // newest first
    int transparentFaceCount;
    SceneFace* transparentFaces;  // the faces the transparent split moved out of `faces`
    FaceCorner* cornerStore;      // owns the corners of all faces of the object
};

struct SurfaceTag {
    SurfaceTag* next;
    char* name;         // owned
    Material* surface;  // the material of that name, or null
};

struct ImageClip {
    ImageClip* next;
    uint32_t index;
    char* fileName;  // owned
};

struct Scene3ds {
    int format;  // SCENE_FORMAT_3DS or SCENE_FORMAT_LWO2
    int materialCount;
    Material* materials;  // newest first
    int tagCount;         // LWO2 only
    SurfaceTag* tags;     // newest first; numbered in file order from 0
    int clipCount;        // LWO2 only
    ImageClip* clips;     // newest first
    int objectCount;
    SceneObject* objects;  // in file order
    int transparentObjectCount;
    struct SceneArena* arena;  // the block holding the large arrays of a large file, or null
};

// The cached scene read from `path` (names compared ignoring case), else reads, post-processes and
// caches it. Null, after one warning with the reason, when the file cannot be opened, is neither
// 3DS nor LWO2, or is refused as damaged. The 64th distinct scene is fatal.
Scene3ds* sceneLoad(const char* path);

// A new post-processed scene read from `path`, without the cache; null after one warning.
Scene3ds* sceneRead(const char* path);

// Reads a 3DS file held in memory. Null without a word when the data does not start with a main
// chunk; null after one warning naming `path` and the reason when the file is damaged. The scene
// is not yet post-processed.
Scene3ds* load3ds(const uint8_t* data, size_t size, const char* path);

// Reads an LWO2 file held in memory; null without a word when it is not FORM/LWO2, null after
// one warning when it is damaged. Not yet post-processed.
Scene3ds* loadLwo2(const uint8_t* data, size_t size, const char* path);

// Adds an all-zero object at the end of `objects`. Earlier object pointers may move.
SceneObject* appendObject(Scene3ds* scene);

// A material with the defaults: diffuse 0.7 grey, shininess 1, everything else zero.
Material* newMaterial();

// Frees a scene and everything it owns (refused files, and the cache's scenes when live editing
// loads the demo again; otherwise scenes in use live until exit).
void sceneFree(Scene3ds* scene);

// Face normals, vertex normals and, for objects with texture coordinates, unit tangent frames.
void computeNormals(Scene3ds* scene);

// The tangent (direction of increasing u) and bitangent of a triangle. Returns false and leaves
// the outputs alone when the mapping is degenerate (|det| <= 0.00001) or the result not finite.
bool triangleTangents(const float* p0, const float* p1, const float* p2, const float* uv0, const float* uv1,
                      const float* uv2, float* tangent, float* bitangent);

// Moves the faces with a transparent material of every object into its `transparentFaces`.
void splitTransparentFaces(Scene3ds* scene);

// Frees every cached scene and empties the cache, for a demo loaded again in the same process.
// The prepared forms are forgotten too (renderSceneReset).
void sceneCacheReset();

// How many scenes the cache holds (tests and tools).
int sceneCacheCount();
