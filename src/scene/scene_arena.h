// Where the memory of a scene comes from: checked heap allocation, and one block per large file
// for its large arrays.
#pragma once

#include <stddef.h>

struct Scene3ds;

// calloc that treats a failure or an overflowing size as fatal.
void* sceneAlloc(size_t count, size_t size);
char* sceneCopyText(const char* text);

// The large arrays of a scene (vertices, faces, corners, texture coordinate entries) come from one
// block per scene when its file is large (platform/memory.h), so that a model of many megabytes is
// backed by huge pages; they need no freeing of their own and go with the scene. The arrays of
// small files, and of scenes built in memory, come from the heap.
void sceneArenaOpen(Scene3ds* scene, size_t fileSize);
void* sceneArrayAlloc(Scene3ds* scene, size_t count, size_t size);  // zeroed; running out is fatal
void sceneArrayFree(Scene3ds* scene, void* array);  // frees a heap array; arena arrays stay
void sceneArenaTrim(Scene3ds* scene);   // gives back the part of the block no array uses
void sceneArenaClose(Scene3ds* scene);  // gives back the block (sceneFree)
