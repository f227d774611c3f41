// What the 3DS and LWO2 readers share: bounded reads from the file's bytes, the one refusal per
// file, allocation, a case-insensitive name index and the checks and steps run after parsing.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "scene/scene.h"
#include "scene/scene_arena.h"

#define SCENE_MAX_DEPTH 32  // nesting of container chunks; deeper files are refused, not recursed into

// Reading state of one file. Every read is bounded by an `end` the caller passes (the end of the
// chunk the field belongs to); a read past it refuses the file. After a refusal `pos` stands at
// the end of the data, so every loop of the form `while (pos < end)` stops, and reads return 0.
struct SceneReader {
    const uint8_t* data;
    size_t size;
    const char* path;
    size_t pos;
    bool bigEndian;      // LWO2
    bool refused;
    uint32_t chunkId;    // the chunk whose fields are read now, named in a refusal
    size_t chunkStart;
    char reason[400];
};

// The t a corner stores for a file's v: modellers put v = 0 at a picture's bottom row, pictures
// load with the top row at t = 0, so t = 1 - v; with texcoords_as_read set, v as it stands.
float sceneTexCoordT(float v);

void sceneReaderInit(SceneReader* r, const uint8_t* data, size_t size, const char* path, bool bigEndian);

// Records the first reason and stops the reading; later refusals are ignored.
void sceneRefuse(SceneReader* r, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Sets the chunk named by refusals of field reads.
void sceneReaderEnter(SceneReader* r, uint32_t id, size_t start);

// Writes "chunk 0x4110 at offset 22" or "chunk 'PNTS' at offset 22" for the chunk `id` at `start`.
void sceneChunkLabel(const SceneReader* r, uint32_t id, size_t start, char* out, size_t size);

// True when `count` bytes lie between pos and end; else refuses naming the current chunk.
bool sceneHave(SceneReader* r, size_t end, size_t count);

// True when `count` items of `itemSize` bytes each fit before end; checked before allocating.
bool sceneCountFits(SceneReader* r, size_t end, size_t count, size_t itemSize, const char* what);

// Decoders of fields whose room a caller has checked already (sceneHave, sceneCountFits), for the
// long arrays of vertices, faces and map entries.
static inline uint32_t sceneLe32At(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static inline uint16_t sceneLe16At(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
static inline uint32_t sceneBe32At(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}
static inline uint16_t sceneBe16At(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }
static inline float sceneFloatOf(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

uint8_t sceneU8(SceneReader* r, size_t end);
uint16_t sceneU16(SceneReader* r, size_t end);
uint32_t sceneU32(SceneReader* r, size_t end);
float sceneF32(SceneReader* r, size_t end);

// Reads a zero-terminated string into `out` (SCENE_NAME_MAX + 1 bytes), cut to SCENE_NAME_MAX
// characters; the rest of it is consumed all the same. False (refused) when no terminator comes
// before end. The padded form also consumes the IFF pad byte after an odd length, when it is there.
bool sceneString(SceneReader* r, size_t end, char* out);
bool sceneStringPadded(SceneReader* r, size_t end, char* out);

// When refused: writes the one warning, frees the scene and returns null; else returns the scene.
Scene3ds* sceneReaderFinish(SceneReader* r, Scene3ds* scene);

// Refuses the file when a face corner of an object names a vertex the object does not have.
void sceneCheckCorners(SceneReader* r, const Scene3ds* scene);

// Open-addressing index from names, compared ignoring ASCII case, to values; the newest value
// put under a name wins. Keys are borrowed and must outlive the index.
struct SceneNameIndex {
    const char** keys;
    void** values;
    size_t capacity;  // a power of two, or 0
    size_t count;
};
void sceneIndexPut(SceneNameIndex* index, const char* key, void* value);
void* sceneIndexGet(const SceneNameIndex* index, const char* key);
void sceneIndexFree(SceneNameIndex* index);

// Gives every corner of the object the (u, v) of the first matching entry: per-polygon sets first,
// then per-point sets, each in `uvSets` order and entry order. Linear in corners + entries.
void lwo2AssignTexCoords(SceneObject* object);
