// Reading a scene file through the file layer, and the cache that shares scenes between sections.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/report.h"
#include "platform/file.h"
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
static uint8_t* sceneReadBytes(FileHandle* file, size_t* size) {
    size_t room = 1 << 16, used = 0;
    uint8_t* bytes = (uint8_t*)sceneAlloc(room, 1);
    for (;;) {
        if (used == room) {
            room *= 2;
            bytes = (uint8_t*)realloc(bytes, room);
            if (!bytes) fatalError("Out of memory");
        }
        size_t got = fileRead(bytes + used, 1, room - used, file);
        if (got == 0) break;
        used += got;
    }
    *size = used;
    return bytes;
}

Scene3ds* sceneRead(const char* path) {
    FileHandle* file = fileOpen(path, "rb");
    if (!file) {
        logWarning("Scene '%s' cannot be opened", path);
        return nullptr;
    }
    size_t size;
    uint8_t* bytes = sceneReadBytes(file, &size);
    fileClose(file);
    // a 3DS main chunk decides first, as a 3DS file never starts with "FORM"
    bool is3ds = size >= 2 && bytes[0] == 0x4D && bytes[1] == 0x4D;
    bool isLwo2 = size >= 12 && memcmp(bytes, "FORM", 4) == 0 && memcmp(bytes + 8, "LWO2", 4) == 0;
    Scene3ds* scene = nullptr;
    if (is3ds) scene = load3ds(bytes, size, path);
    else if (isLwo2) scene = loadLwo2(bytes, size, path);
    else logWarning("Scene '%s' is neither a 3DS file nor an LWO2 object (%zu bytes)", path, size);
    free(bytes);
    if (!scene) return nullptr;
    computeNormals(scene);
    splitTransparentFaces(scene);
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
