// Test build of the engine that plays a demo with the scene passes drawn on one of the two paths:
// the per-polygon reference or the vertex arrays. With `record 1` the frames of both can be
// compared pixel for pixel.
// Usage: scene_probe DATA_DIRECTORY reference|arrays
#include <stdio.h>
#include <string.h>

#include "kernel/engine.h"
#include "kernel/playback.h"
#include "kernel/timeline.h"
#include "scene/render.h"

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[2], "reference") != 0 && strcmp(argv[2], "arrays") != 0)) {
        fprintf(stderr, "usage: scene_probe DATA_DIRECTORY reference|arrays\n");
        return 2;
    }
    renderReferencePath = strcmp(argv[2], "reference") == 0;
    char* engineArgs[] = {argv[0], (char*)"--batch", argv[1], nullptr};
    parseArguments(3, engineArgs);
    initKernel();
    initEngine();
    while (!engine.quitRequested) stepFrame();
    shutdownEngine();
    return 0;
}
