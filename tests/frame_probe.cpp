// Test build of one frame through the frame bracket, with a stand-in section drawing a flat
// colour; writes the finished picture (the back buffer before the swap) as a TGA file.
// Usage: frame_probe SCENARIO OUTPUT.tga [PASSES]
//   letterbox, letterbox-debug: 160 x 120 panoramic; the section fills its band with red
//   lowquality: 160 x 120 with 128 x 64 render targets; the section fills them with red, near
//     the viewer
//   brightpass: 64 x 64; the section fills the picture with (160, 100, 40), then brightPass with
//     the threshold (140, 100, 10) and PASSES passes
//   brightramp: 256 x 16; column x filled with (x, 5x mod 256, 255 - x), then brightPass with the
//     threshold (3, 7, 1) and PASSES passes; and once more with the passes / 2 doubling quads drawn
//     one by one as the reference, written to OUTPUT.reference.tga
#include <GL/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <string>

#include "core/config.h"
#include "kernel/engine.h"
#include "platform/capture.h"
#include "platform/glext.h"
#include "platform/video.h"
#include "resources/draw.h"
#include "resources/frame.h"
#include "resources/texture.h"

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

// Column x of the window in (x, 5x mod 256, 255 - x), untextured, in window pixels.
static void probeFillRamp() {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    orthoPush();
    glBegin(GL_QUADS);
    for (int x = 0; x < config.gl_width; x++) {
        glColor3ub((GLubyte)x, (GLubyte)(x * 5), (GLubyte)(255 - x));
        const float left = (float)x / (float)config.gl_width, right = (float)(x + 1) / (float)config.gl_width;
        glVertex2f(left, 0.0f);
        glVertex2f(right, 0.0f);
        glVertex2f(right, 1.0f);
        glVertex2f(left, 1.0f);
    }
    glEnd();
    orthoPop();
    glEnable(GL_TEXTURE_2D);
}

// The amplification as one quad after the other, each adding twice the thresholded picture.
static void probeDoublingQuads(int quads) {
    const GLuint id = (GLuint)textureTable.slots[renderTexture]->glId;
    beginTwoUnits();
    glExt.glActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glExt.glActiveTextureARB(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_PREVIOUS_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_ADD);
    glBlendFunc(GL_ONE, GL_ONE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    const float s = texCoordMaxS, t = texCoordMaxT;
    const float corners[4][4] = {{0, 0, 0, 0}, {s, 0, 1, 0}, {s, t, 1, 1}, {0, t, 0, 1}};
    for (int i = 0; i < quads; i++) {
        glBegin(GL_QUADS);
        for (const float* c : corners) {
            glExt.glMultiTexCoord2fARB(GL_TEXTURE0_ARB, c[0], c[1]);
            glExt.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, c[0], c[1]);
            glVertex2f(c[2], c[3]);
        }
        glEnd();
    }
    endTwoUnits();
}

// One frame of the ramp through brightPass with `passes`, or through the subtraction alone and
// then the doubling quads one by one; the finished frame read back.
static std::vector<unsigned char> probeRampFrame(int passes, bool reference) {
    frameChoosePath(2);
    beginFrame(1);
    probeFillRamp();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    orthoPush();
    brightPass(renderTexture, 3 / 255.0f, 7 / 255.0f, 1 / 255.0f, reference ? 0 : passes);
    if (reference) probeDoublingQuads(passes / 2);
    orthoPop();
    beginFrame(0);
    presentFrame();
    std::vector<unsigned char> pixels((size_t)config.gl_width * config.gl_height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, config.gl_width, config.gl_height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    swapFrame();
    return pixels;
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
    if (strcmp(scenario, "brightramp") == 0) {
        config.gl_width = 256;
        config.gl_height = 16;
        config.gl_panoramic = 0;
    }
    initVideo();
    setupRenderTargets();

    if (strcmp(scenario, "brightramp") == 0) {
        const int passes = argc > 3 ? atoi(argv[3]) : 0;
        std::vector<unsigned char> merged = probeRampFrame(passes, false);
        std::vector<unsigned char> reference = probeRampFrame(passes, true);
        const std::string referencePath = std::string(argv[2]) + ".reference.tga";
        int written = writeTga(argv[2], merged.data(), config.gl_width, config.gl_height, 0) &&
                      writeTga(referencePath.c_str(), reference.data(), config.gl_width, config.gl_height, 0);
        shutdownEngine();
        if (!written) {
            perror(argv[2]);
            return 1;
        }
        return 0;
    }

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
