// The frame cost of each filter effect and mesh warp at 640 x 480 (render targets 1024 x 512),
// against a frame that only draws the picture under it. Each benchmark alternates the two frames
// (the frame bracket, a 256 x 256 picture stretched over the window, present, swap), so that both
// meet the same load, and reports the counter "ratio": effect frame time over picture frame time.
// Needs an X display (run it under Xvfb); on Mesa llvmpipe there is no vsync.
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/section.h"
#include "kernel/engine.h"
#include "kernel/timeline.h"
#include "platform/video.h"
#include "resources/draw.h"
#include "resources/frame.h"
#include "resources/spline.h"
#include "resources/texture.h"
#include "bench_support.h"

namespace {

int benchPicture = -1;

// A picture with edges and bright and dark parts for the effects to work on: a colour gradient
// with a white square and a grid of black lines.
int benchMakePicture() {
    const int size = 256;
    int texture = textureCreateEmpty(size, size, GL_RGB, 3);
    unsigned char* pixels = textureTable.slots[texture]->pixels;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            unsigned char* p = pixels + (size_t)textureRowBytes(size, 3) * y + x * 3;
            bool square = x >= 96 && x < 160 && y >= 96 && y < 160;
            bool line = x % 32 == 0 || y % 32 == 0;
            p[0] = square ? 255 : line ? 0 : (unsigned char)x;
            p[1] = square ? 255 : line ? 0 : (unsigned char)y;
            p[2] = square ? 255 : line ? 0 : 96;
        }
    textureSetFlags(texture, TEX_LINEAR | TEX_CLAMP_TO_EDGE);
    textureUpload(texture);
    return texture;
}

// A loaded section of the type, 1.5 seconds into its 100; `blend` mixes it over the picture.
Section* benchEffect(int type, std::vector<float> params, std::vector<Spline*> splines = {}, bool blend = false) {
    Section* s = benchSection(type, params, splines, {}, blend ? GL_ONE_MINUS_SRC_ALPHA : 0);
    s->runTime = 1.5f;
    return s;
}

// One whole frame: the picture, then the effect when there is one.
void benchFrame(Section* effect) {
    beginFrame(1);
    glDisable(GL_DEPTH_TEST);
    orthoPush();
    textureBind(benchPicture);
    drawFrameCopyQuad();  // the picture's texture coordinates do not matter for the cost
    orthoPop();
    glEnable(GL_DEPTH_TEST);
    if (effect) {
        textureResetBindCache();
        sectionRun(effect, &SectionType::exec);
    }
    beginFrame(0);
    presentFrame();
    swapFrame();
    glFinish();
}

void BM_PictureOnly(benchmark::State& state) {
    for (auto _ : state) benchFrame(nullptr);
}

void BM_EffectOverPicture(benchmark::State& state, Section* effect) {
    benchAlternate(state, [] { benchFrame(nullptr); }, "picture", [effect] { benchFrame(effect); }, "effect");
}

void benchOpenEngine() {
    benchDefaults("bench_effects");
    config.bpm = 120.0f;
    benchOpenWindow();
    benchPicture = benchMakePicture();
}

// The sections measured, with settings a demo would use.
void benchRegisterEffects() {
    sectionTypes[SECTION_EFX_DEFORM].preload();
    struct Entry {
        const char* name;
        Section* section;
    } entries[] = {
        {"efxBoxBlur/radius_8", benchEffect(SECTION_EFX_BOX_BLUR, {8})},
        {"efxDeform/grid_8_steps_32", benchEffect(SECTION_EFX_DEFORM, {8, 32, 32},
                                                   {benchSpline({{3, 4, 0, 0, 0}, {3, 4, 40, 20, 0}})})},
        {"efxGlow/radius_4", benchEffect(SECTION_EFX_GLOW, {0.5f, 0.5f, 0.5f, 2, 4})},
        {"efxHighPassFilter", benchEffect(SECTION_EFX_HIGH_PASS_FILTER, {0.3f, 0.3f, 0.3f, 3})},
        {"efxMotionBlur", benchEffect(SECTION_EFX_MOTION_BLUR, {0.8f, 0.5f}, {}, true)},
        {"efxRadialBlur/steps_8", benchEffect(SECTION_EFX_RADIAL_BLUR, {8, 0, 0.3f, 0.3f, 0.02f, 0.05f, 0.5f, 0.5f, 0.4f, 0.6f}, {}, true)},
        {"efxRadialBlur/steps_8_refresh", benchEffect(SECTION_EFX_RADIAL_BLUR, {8, 1, 0.3f, 0.3f, 0.02f, 0.05f, 0.5f, 0.5f, 0.4f, 0.6f}, {}, true)},
        {"efxRadialGlow/steps_8", benchEffect(SECTION_EFX_RADIAL_GLOW, {0.5f, 0.5f, 0.5f, 1, 8, 0, 0.3f, 0.3f, 0.02f, 0.05f, 0.5f, 0.5f, 0.4f, 0.6f})},
        {"efxRenderMesh/mode_6", benchEffect(SECTION_EFX_RENDER_MESH, {6, 1, 1})},
        {"efxSwirl", benchEffect(SECTION_EFX_SWIRL, {0, 1, 1}, {benchSpline({{0.5f, 0.5f, 0.3f, 0}, {0.5f, 0.5f, 0.4f, 8}})})},
    };
    benchmark::RegisterBenchmark("BM_PictureOnly", BM_PictureOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
    for (const Entry& e : entries)
        benchmark::RegisterBenchmark((std::string("BM_EffectOverPicture/") + e.name).c_str(), BM_EffectOverPicture,
                                     e.section)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    // the first frames meet the driver's lazy set-up
    for (const Entry& e : entries)
        for (int i = 0; i < 3; i++) benchFrame(e.section);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchOpenEngine();
    benchRegisterEffects();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shutdownEngine();
    return 0;
}
