// Test build of the start-up: runs the loading phase of a demo, then writes what the window shows
// (the last loading screen) as a TGA file. `record` cannot show it: it records frames of the main
// loop only.
// The window is read through X (XGetImage), not with glReadBuffer(GL_FRONT): Mesa llvmpipe
// returns black for the front buffer of a window.
// Usage: loading_probe DATA_DIRECTORY OUTPUT.tga [SWITCH...] (the output path absolute: the engine
// enters the data directory). The switches go to the engine after --batch; "--player" instead
// leaves --batch out. Prints how many loading screens were drawn and how long loading took.
#include <GL/gl.h>
#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "core/config.h"
#include "core/section.h"
#include "kernel/engine.h"
#include "kernel/loading.h"
#include "kernel/timeline.h"
#include "platform/capture.h"
#include "platform/video.h"
#include "resources/frame.h"

// One colour channel of an X pixel scaled to a byte.
static unsigned char probeChannel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) shift++;
    unsigned long max = mask >> shift;
    return (unsigned char)(((pixel & mask) >> shift) * 255 / max);
}

// The window's pixels as red, green, blue bytes, bottom row first; false if X refuses.
static bool probeReadWindow(int width, int height, std::vector<unsigned char>* rgb) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1) return false;
    Display* display = info.info.x11.display;
    info.info.x11.lock_func();
    XSync(display, False);
    XImage* image = XGetImage(display, info.info.x11.window, 0, 0, width, height, AllPlanes, ZPixmap);
    info.info.x11.unlock_func();
    if (!image) return false;
    rgb->resize((size_t)width * height * 3);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            unsigned long pixel = XGetPixel(image, x, y);
            unsigned char* out = &(*rgb)[((size_t)(height - 1 - y) * width + x) * 3];
            out[0] = probeChannel(pixel, image->red_mask);
            out[1] = probeChannel(pixel, image->green_mask);
            out[2] = probeChannel(pixel, image->blue_mask);
        }
    XDestroyImage(image);
    return true;
}

static int probeScreens = 0;
static void (*probeLoadingExec)() = nullptr;

// The loading section's exec, counted.
static void probeCountScreen() {
    probeScreens++;
    probeLoadingExec();
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: loading_probe DATA_DIRECTORY OUTPUT.tga [SWITCH...]\n");
        return 2;
    }
    const char* output = argv[2];
    std::vector<char*> engineArgs = {argv[0]};
    const bool player = argc > 3 && strcmp(argv[3], "--player") == 0;
    if (!player) engineArgs.push_back((char*)"--batch");
    for (int i = player ? 4 : 3; i < argc; i++) engineArgs.push_back(argv[i]);
    engineArgs.push_back(argv[1]);
    engineArgs.push_back(nullptr);
    parseArguments((int)engineArgs.size() - 1, engineArgs.data());
    initKernel();
    initVideo();
    setupRenderTargets();
    resetClock();
    probeLoadingExec = sectionTypes[SECTION_LOADING].exec;
    sectionTypes[SECTION_LOADING].exec = probeCountScreen;
    const Uint32 began = SDL_GetTicks();
    loadDemo();
    glFinish();
    printf("loading screens %d in %u ms\n", probeScreens, (unsigned)(SDL_GetTicks() - began));

    const int width = config.gl_width, height = config.gl_height;
    std::vector<unsigned char> pixels;
    bool read = probeReadWindow(width, height, &pixels);
    int written = read && writeTga(output, pixels.data(), width, height, 0);
    shutdownEngine();
    if (!read) {
        fprintf(stderr, "loading_probe: the window cannot be read\n");
        return 1;
    }
    if (!written) {
        perror(output);
        return 1;
    }
    printf("loading screen %dx%d written\n", width, height);
    return 0;
}
