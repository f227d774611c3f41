// Test build of one frame through the frame bracket, with a stand-in section drawing a flat
// colour; writes the finished picture (the back buffer before the swap) as a TGA file.
// Usage: frame_probe SCENARIO OUTPUT.tga [PASSES]
//   letterbox, letterbox-debug: 160 x 120 panoramic; the section fills its band with red
//   lowquality: 160 x 120 with 128 x 64 render targets; the section fills them with red, near
//     the viewer
//   brightpass: 64 x 64; the section fills the picture with (160, 100, 40), then brightPass with
//     the threshold (140, 100, 10) and PASSES passes
#include <GL/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "core/config.h"
#include "kernel/engine.h"
#include "platform/capture.h"
#include "platform/video.h"
#include "resources/draw.h"
#include "resources/frame.h"

// A quad over the whole drawing viewport at depth -0.9 (near the viewer), untextured.
static void probeFillViewport(float red, float green, float blue) {
    glDisable(GL_TEXTURE_2D);
    glColor3f(red, green, blue);
    glBegin(GL_QUADS);
    glVertex3f(-1.0f, -1.0f, -0.9f);
    glVertex3f(1.0f, -1.0f, -0.9f);
    glVertex3f(1.0f, 1.0f, -0.9f);
    glVertex3f(-1.0f, 1.0f, -0.9f);
    glEnd();
    glEnable(GL_TEXTURE_2D);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: frame_probe SCENARIO OUTPUT.tga [PASSES]\n");
        return 2;
    }
    const char* scenario = argv[1];
    setKernelDefaults();
    setVideoDefaults();
    engine.batch = 1;
    config.demo_name = (char*)"frame probe";
    config.sound = 0;
    config.gl_width = 160;
    config.gl_height = 120;
    if (strcmp(scenario, "letterbox-debug") == 0) config.debug = 1;
    if (strcmp(scenario, "lowquality") == 0) {
        config.gl_rttWidth = 128;
        config.gl_rttHeight = 64;
    }
    if (strcmp(scenario, "brightpass") == 0) {
        config.gl_width = config.gl_height = 64;
        config.gl_panoramic = 0;
    }
    initVideo();
    setupRenderTargets();

    frameChoosePath(2);  // off screen where the driver allows: the place the effects copy from
    beginFrame(1);
    if (strcmp(scenario, "brightpass") == 0) {
        probeFillViewport(160 / 255.0f, 100 / 255.0f, 40 / 255.0f);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        orthoPush();
        brightPass(renderTexture, 140 / 255.0f, 100 / 255.0f, 10 / 255.0f, argc > 3 ? atoi(argv[3]) : 0);
        orthoPop();
    } else {
        probeFillViewport(1.0f, 0.0f, 0.0f);
    }
    beginFrame(0);
    presentFrame();

    std::vector<unsigned char> pixels((size_t)config.gl_width * config.gl_height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, config.gl_width, config.gl_height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    int written = writeTga(argv[2], pixels.data(), config.gl_width, config.gl_height, 0);
    shutdownEngine();
    if (!written) {
        perror(argv[2]);
        return 1;
    }
    return 0;
}
