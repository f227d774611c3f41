// Reading a scene file through the file layer, and the cache that shares scenes between sections.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/report.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "scene/render_scene.h"
#include "scene/scene.h"
#include "scene/scene_reader.h"

struct SceneCacheSlot {
    char* path;  // as the scene was first requested
    Scene3ds* scene;
};

// Written by sceneLoad only; scenes stay until the program ends.
static struct {
    SceneCacheSlot slots[SCENE_CACHE_SLOTS];
    int count;
} sceneCache = {};

// The whole file in one buffer, so that the readers check every length against what is there.
struct SceneFileBytes {
    uint8_t* data;
    size_t size;
    MemoryBlock block;  // holds a large file (huge pages), else data is from the heap
};

// Below this size a file is read into the heap.
#define SCENE_BLOCK_MIN_FILE ((long)256 << 10)

// The size from a seek to the end lets one read take it all (into a huge-page block when the file
// is large); the loop still takes whatever more comes, and reads in growing steps where the size
// cannot be had.
static void sceneReadBytes(FileHandle* file, SceneFileBytes* bytes) {
    memset(bytes, 0, sizeof *bytes);
    long length = fileSeek(file, 0, 2);
    bool sized = length >= 0 && fileSeek(file, 0, 0) == 0;
    if (sized && length >= SCENE_BLOCK_MIN_FILE && memoryReserve(&bytes->block, (size_t)length)) {
        bytes->data = bytes->block.base;
        memoryUse(&bytes->block, 0, (size_t)length);
        bytes->size = fileRead(bytes->data, 1, (size_t)length, file);
        // a file that grew since its size was taken is read as far as that size
        return;
    }
    size_t room = sized ? (size_t)length + 1 : (size_t)1 << 16, used = 0;
    uint8_t* data = (uint8_t*)sceneAlloc(room, 1);
    for (;;) {
        if (used == room) {
            room *= 2;
            data = (uint8_t*)realloc(data, room);
            if (!data) fatalError("Out of memory");
        }
        size_t got = fileRead(data + used, 1, room - used, file);
        if (got == 0) break;
        used += got;
    }
    bytes->data = data;
    bytes->size = used;
}

static void sceneFreeBytes(SceneFileBytes* bytes) {
    if (bytes->block.mapping) memoryRelease(&bytes->block);
    else free(bytes->data);
}

Scene3ds* sceneRead(const char* path) {
    FileHandle* file = fileOpen(path, "rb");
    if (!file) {
        logWarning("Scene '%s' cannot be opened", path);
        return nullptr;
    }
    SceneFileBytes contents;
    sceneReadBytes(file, &contents);
    fileClose(file);
    const uint8_t* bytes = contents.data;
    size_t size = contents.size;
    // a 3DS main chunk decides first, as a 3DS file never starts with "FORM"
    bool is3ds = size >= 2 && bytes[0] == 0x4D && bytes[1] == 0x4D;
    bool isLwo2 = size >= 12 && memcmp(bytes, "FORM", 4) == 0 && memcmp(bytes + 8, "LWO2", 4) == 0;
    Scene3ds* scene = nullptr;
    if (is3ds) scene = load3ds(bytes, size, path);
    else if (isLwo2) scene = loadLwo2(bytes, size, path);
    else logWarning("Scene '%s' is neither a 3DS file nor an LWO2 object (%zu bytes)", path, size);
    sceneFreeBytes(&contents);
    if (!scene) return nullptr;
    computeNormals(scene);
    splitTransparentFaces(scene);
    sceneArenaTrim(scene);
    return scene;
}

Scene3ds* sceneLoad(const char* path) {
    for (int i = 0; i < sceneCache.count; i++)
        if (strcasecmp(sceneCache.slots[i].path, path) == 0) return sceneCache.slots[i].scene;
    Scene3ds* scene = sceneRead(path);
    if (!scene) return nullptr;
    SceneCacheSlot* slot = &sceneCache.slots[sceneCache.count++];
    slot->path = sceneCopyText(path);
    slot->scene = scene;
    // the last slot is never handed out: at most 63 scenes are in use
    if (sceneCache.count >= SCENE_CACHE_SLOTS) fatalError("Too many 3ds scenes");
    return scene;
}

int sceneCacheCount() {
    return sceneCache.count;
}

void sceneCacheReset() {
    // the prepared records are found by scene address: a new scene could reuse a freed one's
    renderSceneReset();
    for (int i = 0; i < sceneCache.count; i++) {
        sceneFree(sceneCache.slots[i].scene);
        free(sceneCache.slots[i].path);
        sceneCache.slots[i] = {};
    }
    sceneCache.count = 0;
}
