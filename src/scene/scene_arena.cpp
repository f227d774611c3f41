// The memory of a scene: checked heap allocation, and the block that holds the large arrays of a
// scene read from a large file (one reservation per scene, handed out front to back, trimmed after
// the post-processing and released with the scene).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/report.h"
#include "platform/memory.h"
#include "scene/scene.h"
#include "scene/scene_arena.h"

// Below this file size a scene's arrays are small enough for the heap.
#define SCENE_ARENA_MIN_FILE ((size_t)256 << 10)
// Every array is at most a few times the file bytes it is read from (a 12-byte vertex record
// becomes a 64-byte vertex, a 4-byte one-corner polygon a 40-byte face and a 12-byte corner, and
// the transparent split moves faces once); an array that does not fit comes from the heap.
#define SCENE_ARENA_PER_FILE_BYTE 16
#define SCENE_ARENA_ALIGN 16
// The gap after each array, which a sanitizer build watches (platform/memory.h).
#define SCENE_ARENA_GAP (MEMORY_CHECKED ? 32 : 0)

void* sceneAlloc(size_t count, size_t size) {
    if (size && count > SIZE_MAX / size) fatalError("Out of memory");
    void* memory = calloc(count ? count : 1, size ? size : 1);
    if (!memory) fatalError("Out of memory");
    return memory;
}

char* sceneCopyText(const char* text) {
    size_t length = strlen(text);
    char* copy = (char*)sceneAlloc(length + 1, 1);
    memcpy(copy, text, length + 1);
    return copy;
}

struct SceneArena {
    MemoryBlock block;
    size_t used;
};

void sceneArenaOpen(Scene3ds* scene, size_t fileSize) {
    if (scene->arena || fileSize < SCENE_ARENA_MIN_FILE) return;
    SceneArena* arena = (SceneArena*)sceneAlloc(1, sizeof(SceneArena));
    if (fileSize > SIZE_MAX / (2 * SCENE_ARENA_PER_FILE_BYTE) ||
        !memoryReserve(&arena->block, fileSize * SCENE_ARENA_PER_FILE_BYTE + ((size_t)4 << 20))) {
        free(arena);
        return;
    }
    scene->arena = arena;
}

void* sceneArrayAlloc(Scene3ds* scene, size_t count, size_t size) {
    SceneArena* arena = scene->arena;
    if (size && count > SIZE_MAX / size) fatalError("Out of memory");
    size_t bytes = count * size;
    if (arena && bytes <= arena->block.size - arena->used) {
        void* memory = arena->block.base + arena->used;
        memoryUse(&arena->block, arena->used, bytes);
        arena->used += (bytes + SCENE_ARENA_GAP + SCENE_ARENA_ALIGN - 1) / SCENE_ARENA_ALIGN * SCENE_ARENA_ALIGN;
        if (arena->used > arena->block.size) arena->used = arena->block.size;
        return memory;
    }
    return sceneAlloc(count, size);
}

static bool sceneInArena(const Scene3ds* scene, const void* memory) {
    const SceneArena* arena = scene->arena;
    return arena && (const uint8_t*)memory >= arena->block.base &&
           (const uint8_t*)memory < arena->block.base + arena->block.size;
}

void sceneArrayFree(Scene3ds* scene, void* array) {
    // an array of the arena stays where it is until the scene goes
    if (!sceneInArena(scene, array)) free(array);
}

void sceneArenaTrim(Scene3ds* scene) {
    if (scene->arena) memoryTrim(&scene->arena->block, scene->arena->used);
}

void sceneArenaClose(Scene3ds* scene) {
    if (!scene->arena) return;
    memoryRelease(&scene->arena->block);
    free(scene->arena);
    scene->arena = nullptr;
}
