// Bounded reads from a scene file's bytes, the refusal of a damaged file, and a name index.
#include "scene/scene_reader.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/config.h"
#include "core/report.h"

// Flips v unless the configuration keeps coordinates as read: 0.25 becomes 0.75.
float sceneTexCoordT(float v) {
    return config.texcoords_as_read ? v : 1.0f - v;
}

void sceneReaderInit(SceneReader* r, const uint8_t* data, size_t size, const char* path, bool bigEndian) {
    // Zeroing leaves pos at 0, refused false and an empty reason.
    memset(r, 0, sizeof *r);
    r->data = data;
    r->size = size;
    r->path = path;
    r->bigEndian = bigEndian;
}

void sceneRefuse(SceneReader* r, const char* format, ...) {
    // Only the first reason is kept. Moving pos to the end makes loops that run while pos < end
    // stop, and every later read fails on the refused flag.
    if (r->refused) return;
    va_list args;
    va_start(args, format);
    vsnprintf(r->reason, sizeof r->reason, format, args);
    va_end(args);
    r->refused = true;
    r->pos = r->size;
}

// The chunk id and start are used only to label refusal messages.
void sceneReaderEnter(SceneReader* r, uint32_t id, size_t start) {
    r->chunkId = id;
    r->chunkStart = start;
}

void sceneChunkLabel(const SceneReader* r, uint32_t id, size_t start, char* out, size_t size) {
    // Big-endian ids are four characters, the first from the top byte, with unprintable bytes
    // shown as '?'; little-endian ids are printed as hex.
    if (r->bigEndian) {
        char name[5];
        for (int i = 0; i < 4; i++) {
            int c = (int)((id >> (24 - 8 * i)) & 0xFF);
            name[i] = isprint(c) ? (char)c : '?';
        }
        name[4] = '\0';
        snprintf(out, size, "chunk '%s' at offset %zu", name, start);
    } else {
        snprintf(out, size, "chunk 0x%04X at offset %zu", (unsigned)id, start);
    }
}

bool sceneHave(SceneReader* r, size_t end, size_t count) {
    if (r->refused) return false;
    // pos <= end is tested first so that end - pos cannot wrap. With pos 10, end 12 and count 4,
    // two bytes are left and the file is refused.
    if (r->pos <= end && end - r->pos >= count) return true;
    char label[64];
    sceneChunkLabel(r, r->chunkId, r->chunkStart, label, sizeof label);
    sceneRefuse(r, "%s: a field at offset %zu needs %zu bytes, the chunk has %zu left", label, r->pos, count,
                r->pos <= end ? end - r->pos : 0);
    return false;
}

bool sceneCountFits(SceneReader* r, size_t end, size_t count, size_t itemSize, const char* what) {
    if (r->refused) return false;
    size_t left = r->pos <= end ? end - r->pos : 0;
    // Dividing the room left instead of multiplying count by itemSize keeps a huge count from
    // overflowing.
    if (count <= left / itemSize) return true;
    char label[64];
    sceneChunkLabel(r, r->chunkId, r->chunkStart, label, sizeof label);
    sceneRefuse(r, "%s: %zu %s need %zu bytes each, the chunk has %zu left", label, count, what, itemSize, left);
    return false;
}

// A refused read returns 0 and leaves pos alone. Bytes 01 02 read as 0x0102 big-endian and 0x0201
// little-endian.
static uint32_t sceneNumber(SceneReader* r, size_t end, int bytes) {
    if (!sceneHave(r, end, (size_t)bytes)) return 0;
    const uint8_t* p = r->data + r->pos;
    uint32_t value = 0;
    for (int i = 0; i < bytes; i++) {
        int shift = r->bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
        value |= (uint32_t)p[i] << shift;
    }
    r->pos += (size_t)bytes;
    return value;
}

uint8_t sceneU8(SceneReader* r, size_t end) { return (uint8_t)sceneNumber(r, end, 1); }
uint16_t sceneU16(SceneReader* r, size_t end) { return (uint16_t)sceneNumber(r, end, 2); }
uint32_t sceneU32(SceneReader* r, size_t end) { return sceneNumber(r, end, 4); }

float sceneF32(SceneReader* r, size_t end) {
    // The bits are taken in the reader's byte order and then reinterpreted as a float.
    uint32_t bits = sceneNumber(r, end, 4);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

static bool sceneStringRead(SceneReader* r, size_t end, char* out, bool pad) {
    out[0] = '\0';
    if (r->refused) return false;
    size_t start = r->pos;
    // The search stops at the data's size even when a chunk claims to run past it.
    size_t limit = end <= r->size ? end : r->size;
    const uint8_t* zero = start < limit ? (const uint8_t*)memchr(r->data + start, 0, limit - start) : nullptr;
    if (!zero) {
        char label[64];
        sceneChunkLabel(r, r->chunkId, r->chunkStart, label, sizeof label);
        sceneRefuse(r, "%s: the string at offset %zu has no end before the chunk's end", label, start);
        return false;
    }
    size_t length = (size_t)(zero - (r->data + start));
    // Longer names are cut to 255 bytes, so `out` needs room for 256; pos still moves past the
    // whole string and its zero.
    size_t kept = length < SCENE_NAME_MAX ? length : SCENE_NAME_MAX;
    memcpy(out, r->data + start, kept);
    out[kept] = '\0';
    r->pos = start + length + 1;
    // IFF strings keep even lengths; a pad missing at the chunk's very end is forgiven
    if (pad && (length + 1) % 2 == 1 && r->pos < limit) r->pos++;
    return true;
}

bool sceneString(SceneReader* r, size_t end, char* out) { return sceneStringRead(r, end, out, false); }
bool sceneStringPadded(SceneReader* r, size_t end, char* out) { return sceneStringRead(r, end, out, true); }

// Callers hand every scene through here: a refused one is freed whole after one warning, and null
// is returned.
Scene3ds* sceneReaderFinish(SceneReader* r, Scene3ds* scene) {
    if (!r->refused) return scene;
    logWarning("Scene '%s' refused: %s", r->path, r->reason);
    sceneFree(scene);
    return nullptr;
}

void sceneCheckCorners(SceneReader* r, const Scene3ds* scene) {
    // The scan stops at the first corner out of range, and an earlier refusal skips it entirely.
    for (int o = 0; o < scene->objectCount && !r->refused; o++) {
        const SceneObject* object = &scene->objects[o];
        for (int f = 0; f < object->faceCount; f++) {
            const SceneFace* face = &object->faces[f];
            for (int c = 0; c < face->cornerCount; c++) {
                if (face->corners[c].vertexIndex < object->vertexCount) continue;
                sceneRefuse(r, "object %d ('%s'): face %d uses vertex %d, the object has %d vertices", o,
                            object->name ? object->name : "", f, face->corners[c].vertexIndex,
                            object->vertexCount);
                return;
            }
        }
    }
}

// FNV-1a over the lower-case bytes, so that names differing in case meet in one slot.
static size_t sceneIndexHash(const char* key) {
    uint64_t hash = 1469598103934665603ull;
    for (const unsigned char* p = (const unsigned char*)key; *p; p++) {
        hash ^= (uint64_t)tolower(*p);
        hash *= 1099511628211ull;
    }
    return (size_t)hash;
}

static size_t sceneIndexSlot(const SceneNameIndex* index, const char* key) {
    // The capacity is always zero, 16 or a doubling of 16, so the mask works as a modulo. Keeping
    // the table at most half full guarantees an empty slot, so the probe always ends.
    size_t mask = index->capacity - 1;
    size_t slot = sceneIndexHash(key) & mask;
    while (index->keys[slot] && strcasecmp(index->keys[slot], key) != 0) slot = (slot + 1) & mask;
    return slot;
}

void sceneIndexPut(SceneNameIndex* index, const char* key, void* value) {
    // kept at most half full so that probes stay short
    if ((index->count + 1) * 2 > index->capacity) {
        SceneNameIndex grown = {};
        grown.capacity = index->capacity ? index->capacity * 2 : 16;
        grown.keys = (const char**)sceneAlloc(grown.capacity, sizeof *grown.keys);
        grown.values = (void**)sceneAlloc(grown.capacity, sizeof *grown.values);
        for (size_t i = 0; i < index->capacity; i++) {
            if (!index->keys[i]) continue;
            size_t slot = sceneIndexSlot(&grown, index->keys[i]);
            grown.keys[slot] = index->keys[i];
            grown.values[slot] = index->values[i];
            grown.count++;
        }
        sceneIndexFree(index);
        *index = grown;
    }
    size_t slot = sceneIndexSlot(index, key);
    // A key already present, in any case, keeps the count and takes the new key pointer and value.
    if (!index->keys[slot]) index->count++;
    index->keys[slot] = key;
    index->values[slot] = value;
}

void* sceneIndexGet(const SceneNameIndex* index, const char* key) {
    // An index that was never filled has no arrays to probe.
    if (!index->capacity) return nullptr;
    size_t slot = sceneIndexSlot(index, key);
    return index->keys[slot] ? index->values[slot] : nullptr;
}

void sceneIndexFree(SceneNameIndex* index) {
    free(index->keys);
    free(index->values);
    // The index is left empty and can be filled again.
    memset(index, 0, sizeof *index);
}
