// Test build of the start-up: runs the loading phase of a demo, then writes the last loading
// screen, still on the front buffer, as a TGA file. `record` cannot show it: it records frames of
// the main loop only.
// Usage: loading_probe DATA_DIRECTORY OUTPUT.tga (the output path absolute: the engine enters
// the data directory).
#include <GL/gl.h>
#include <stdio.h>

#include <vector>

#include "kernel/config.h"
#include "kernel/engine.h"
#include "kernel/loading.h"
#include "kernel/timeline.h"
#include "platform/capture.h"
#include "platform/video.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: loading_probe DATA_DIRECTORY OUTPUT.tga\n");
        return 2;
    }
    const char* output = argv[2];
    char* engineArgs[] = {argv[0], (char*)"--batch", argv[1], nullptr};
    parseArguments(3, engineArgs);
    initKernel();
    initVideo();
    resetClock();
    loadDemo();

    const int width = config.gl_width, height = config.gl_height;
    std::vector<unsigned char> pixels((size_t)width * height * 3);
    glReadBuffer(GL_FRONT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    int written = writeTga(output, pixels.data(), width, height, 0);
    shutdownEngine();
    if (!written) {
        perror(output);
        return 1;
    }
    printf("loading screen %dx%d written\n", width, height);
    return 0;
}
