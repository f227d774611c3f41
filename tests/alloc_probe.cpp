// Test build that counts the heap calls the engine's own code makes while it steps frames.
// Linked with --wrap for the allocation functions: only references from the statically linked
// engine and this file reach the wrappers; SDL, Mesa and the C library call the real ones.
// Usage: alloc_probe DATA_DIRECTORY FRAMES
// Prints "frames N: malloc M calloc C realloc R free F new W" for the measured frames, then
// "control: A", the calls counted around one textureCreateEmpty, which shows the count works.
#include <GL/gl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#include "kernel/engine.h"
#include "kernel/loading.h"
#include "kernel/playback.h"
#include "kernel/timeline.h"
#include "platform/video.h"
#include "resources/frame.h"
#include "resources/texture.h"

enum { ALLOC_MALLOC, ALLOC_CALLOC, ALLOC_REALLOC, ALLOC_FREE, ALLOC_NEW, ALLOC_KINDS };

static int allocCounting = 0;
static long allocCalls[ALLOC_KINDS];

static void allocCount(int kind) {
    if (allocCounting) allocCalls[kind]++;
}

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void __real_free(void* block);
char* __real_strdup(const char* text);
char* __real_strndup(const char* text, size_t size);
void* __real__Znwm(size_t size);
void* __real__Znam(size_t size);

void* __wrap_malloc(size_t size) {
    allocCount(ALLOC_MALLOC);
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    allocCount(ALLOC_CALLOC);
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
    allocCount(ALLOC_REALLOC);
    return __real_realloc(block, size);
}
void __wrap_free(void* block) {
    allocCount(ALLOC_FREE);
    __real_free(block);
}
char* __wrap_strdup(const char* text) {
    allocCount(ALLOC_MALLOC);
    return __real_strdup(text);
}
char* __wrap_strndup(const char* text, size_t size) {
    allocCount(ALLOC_MALLOC);
    return __real_strndup(text, size);
}
void* __wrap__Znwm(size_t size) {
    allocCount(ALLOC_NEW);
    return __real__Znwm(size);
}
void* __wrap__Znam(size_t size) {
    allocCount(ALLOC_NEW);
    return __real__Znam(size);
}
}

static long allocTotal() {
    long total = 0;
    for (long calls : allocCalls) total += calls;
    return total;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: alloc_probe DATA_DIRECTORY FRAMES\n");
        return 2;
    }
    int frames = atoi(argv[2]);
    char* engineArgs[] = {argv[0], (char*)"--batch", argv[1], nullptr};
    parseArguments(3, engineArgs);
    initKernel();
    initVideo();
    setupRenderTargets();
    resetClock();
    loadDemo();
    startClock();

    // the first frames may meet lazy set-up in the driver; the engine's steady state follows
    for (int i = 0; i < 10; i++) stepFrame();

    int stepped = 0;
    allocCounting = 1;
    for (; stepped < frames && !engine.quitRequested; stepped++) stepFrame();
    allocCounting = 0;
    printf("frames %d: malloc %ld calloc %ld realloc %ld free %ld new %ld\n", stepped, allocCalls[ALLOC_MALLOC],
           allocCalls[ALLOC_CALLOC], allocCalls[ALLOC_REALLOC], allocCalls[ALLOC_FREE], allocCalls[ALLOC_NEW]);
    long measured = allocTotal();

    allocCounting = 1;
    textureCreateEmpty(4, 4, GL_RGB, 3);
    allocCounting = 0;
    printf("control: %ld\n", allocTotal() - measured);
    shutdownEngine();
    return 0;
}
