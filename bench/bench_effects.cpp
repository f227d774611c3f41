// The frame cost of each filter effect and mesh warp at 640 x 480 (render targets 1024 x 512),
// against a frame that only draws the picture under it. Each benchmark alternates the two frames
// (the frame bracket, a 256 x 256 picture stretched over the window, present, swap), so that both
// meet the same load, and reports the counter "ratio": effect frame time over picture frame time.
//
// Then, in a 1280 x 720 window (render targets 2048 x 1024), the two places a frame is drawn.
// BM_Path: the picture alone, the heavy filters over it and the bundled demo's slowest five seconds
// (25 to 30 s, 125 frames at 25 per second), each drawn where the engine chooses (off screen when
// the frame copies at least twice) and always on the window (gl_fbo 0), in turn; "ratio" is the
// chosen place's time over the window's; for the demo also the share of its copies in the window's
// frames. BM_Parts: where an effect's time goes on each place, its passes, its copies and the blit
// onto the window, with the frame off screen whatever it copies.
// Needs an X display (run it under Xvfb); on Mesa llvmpipe there is no vsync.
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/section.h"
#include "core/state.h"
#include "kernel/engine.h"
#include "kernel/loading.h"
#include "kernel/script.h"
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

// The frame bracket's start and the picture, where the timeline would draw a frame of the effect
// (off screen from two copies on), or off screen whatever it copies.
void benchBeginPicture(Section* effect, bool offscreen = false) {
    const int copies = effect ? sectionListCopies(effect) : 0;
    frameChoosePath(offscreen && copies < 2 ? 2 : copies);
    beginFrame(1);
    glDisable(GL_DEPTH_TEST);
    orthoPush();
    textureBind(benchPicture);
    drawFrameCopyQuad();  // the picture's texture coordinates do not matter for the cost
    orthoPop();
    glEnable(GL_DEPTH_TEST);
}

// One whole frame: the picture, then the effect when there is one.
void benchFrame(Section* effect, bool offscreen = false) {
    benchBeginPicture(effect, offscreen);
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

// ---------------------------------------------------------------------------------------------
// Off screen against on the window, at 1280 x 720

// The picture alone and the heavy filters over it, made once the 1280 x 720 window is open.
struct PathEntry {
    const char* name;
    Section* section;
} pathEntries[] = {{"picture_only", nullptr}, {"efxBoxBlur/radius_8", nullptr}, {"efxGlow/radius_4", nullptr},
                   {"efxRadialBlur/steps_8", nullptr}, {"efxRadialGlow/steps_8", nullptr},
                   {"efxBlackWhite", nullptr}, {"efxHighPassFilter", nullptr}, {"efxBoxBlur/radius_1", nullptr}};

void benchOpenPaths();

// The window's frame (gl_fbo 0) against the frame where the engine chooses its place (gl_fbo 1).
void BM_Path(benchmark::State& state, int entry) {
    benchOpenPaths();
    Section* effect = pathEntries[entry].section;
    if (!frameUseOffscreen(1)) {
        state.SkipWithError(frameTargetReport());
        return;
    }
    benchAlternate(state, [effect] { frameUseOffscreen(0); benchFrame(effect); }, "window",
                   [effect] { frameUseOffscreen(1); benchFrame(effect); }, "offscreen");
}

using Clock = std::chrono::steady_clock;

// The time of `work` alone: the queued drawing before it is finished first, and its own after it.
double benchTimedAlone(const std::function<void()>& work) {
    glFinish();
    Clock::time_point a = Clock::now();
    work();
    glFinish();
    return std::chrono::duration<double>(Clock::now() - a).count();
}

// Where an effect's time goes on each place. In every iteration, the window's turn and the
// off-screen turn (first the one, then the other, in turns): the effect's frame (off screen
// whatever it copies), the same frame with its copies copying nothing, and the picture's frame
// alone; and, each timed alone over a drawn picture, one copy into the render texture (out of the
// window, or out of the off-screen frame with its rows turned, and taken whole without turning
// them) and the present (the blit onto the window is the off-screen present less the window's).
// The effect's time is its frame's less the picture's; its copies' share is what they add to its
// frame; the blit's share is the blit alone; the rest is its passes. "ratio" is off screen over
// the window, "best_speedup" the window's frame over the same frame without its copies: what no
// place for the copies can beat. Times in ms, shares of the effect's time in %.
void BM_Parts(benchmark::State& state, int entry) {
    benchOpenPaths();
    Section* effect = pathEntries[entry].section;
    if (!frameUseOffscreen(1)) {
        state.SkipWithError(frameTargetReport());
        return;
    }
    const unsigned before = frameCopiesMade();
    benchFrame(effect);
    const double copies = (double)(frameCopiesMade() - before);
    double window = 0, windowBare = 0, offscreen = 0, offscreenBare = 0, picture = 0, copyWindow = 0, copyRows = 0,
           copyWhole = 0, presentWindow = 0, presentOffscreen = 0;
    auto withoutCopies = [](const std::function<void()>& frame) {
        frameSkipCopies(1);
        const double time = benchTimedAlone(frame);
        frameSkipCopies(0);
        return time;
    };
    auto onWindow = [&] {
        frameUseOffscreen(0);
        window += benchTimedAlone([effect] { benchFrame(effect); });
        windowBare += withoutCopies([effect] { benchFrame(effect); });
        picture += benchTimedAlone([] { benchFrame(nullptr); });
        benchBeginPicture(nullptr);
        textureBind(renderTexture);
        copyWindow += benchTimedAlone(copyFrameToTexture);
        beginFrame(0);
        presentWindow += benchTimedAlone(presentFrame);
        swapFrame();
    };
    auto offScreen = [&] {
        frameUseOffscreen(1);
        offscreen += benchTimedAlone([effect] { benchFrame(effect, true); });
        offscreenBare += withoutCopies([effect] { benchFrame(effect, true); });
        benchBeginPicture(nullptr, true);
        textureBind(renderTexture);
        copyRows += benchTimedAlone(copyFrameToTexture);
        copyWhole += benchTimedAlone(
            [] { glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, viewX, viewY, viewWidth, viewHeight); });
        beginFrame(0);
        presentOffscreen += benchTimedAlone(presentFrame);
        swapFrame();
    };
    bool windowFirst = true;
    for (auto _ : state) {
        if (windowFirst) {
            onWindow();
            offScreen();
        } else {
            offScreen();
            onWindow();
        }
        windowFirst = !windowFirst;
    }
    const double n = (double)state.iterations() / 1e3;
    const double blit = (presentOffscreen - presentWindow) / n;
    state.counters["copies"] = copies;
    state.counters["window_ms"] = window / n;
    state.counters["offscreen_ms"] = offscreen / n;
    state.counters["picture_ms"] = picture / n;
    state.counters["copy_window_ms"] = copyWindow / n;
    state.counters["copy_rows_ms"] = copyRows / n;
    state.counters["copy_whole_ms"] = copyWhole / n;
    state.counters["blit_ms"] = blit;
    state.counters["ratio"] = offscreen / window;
    if (!effect) return;
    const double effectWindow = (window - picture) / n, effectOffscreen = (offscreen - picture) / n;
    state.counters["best_speedup"] = window / windowBare;
    state.counters["win_copies_%"] = 100.0 * (window - windowBare) / n / effectWindow;
    state.counters["win_passes_%"] = 100.0 - state.counters["win_copies_%"];
    state.counters["off_copies_%"] = 100.0 * (offscreen - offscreenBare) / n / effectOffscreen;
    state.counters["off_turning_%"] = 100.0 * copies * (copyRows - copyWhole) / n / effectOffscreen;
    state.counters["off_blit_%"] = 100.0 * blit / effectOffscreen;
    state.counters["off_passes_%"] = 100.0 - state.counters["off_copies_%"] - state.counters["off_blit_%"];
}

void benchRecordNothing() {}

// Frames of the demo from `from` on, at the recording step, as a capture draws them.
void benchDemoFrames(float from, int frames) {
    demoClock.demoTime = from;
    requeueSections();
    for (int i = 0; i < frames; i++) {
        renderFrame();
        advanceClock();
    }
    glFinish();
}

// A second at a time, each path in turn, so that both meet the same load.
void BM_DemoSlowestWindow(benchmark::State& state) {
    benchOpenPaths();
    if (!frameUseOffscreen(1)) {
        state.SkipWithError(frameTargetReport());
        return;
    }
    double window = 0.0, offscreen = 0.0, windowBare = 0.0;
    const unsigned copiesBefore = frameCopiesMade();
    for (auto _ : state)
        for (int second = 25; second < 30; second++) {
            for (int turn = 0; turn < 2; turn++) {
                // the window first in odd seconds, last in even ones
                const int offscreenNow = (turn + second) & 1;
                frameUseOffscreen(offscreenNow);
                const double time = benchTimedAlone([second] { benchDemoFrames((float)second, 25); });
                (offscreenNow ? offscreen : window) += time;
            }
            // the same second on the window with copies that copy nothing: what the copies cost
            frameUseOffscreen(0);
            frameSkipCopies(1);
            windowBare += benchTimedAlone([second] { benchDemoFrames((float)second, 25); });
            frameSkipCopies(0);
        }
    const double n = (double)state.iterations() / 1e3;
    state.counters["window_ms"] = window / n;
    state.counters["offscreen_ms"] = offscreen / n;
    state.counters["ratio"] = offscreen / window;
    state.counters["copies_per_frame"] = (double)(frameCopiesMade() - copiesBefore) / (state.iterations() * 3.0 * 125.0);
    state.counters["win_copies_%"] = 100.0 * (window - windowBare) / window;
    state.counters["best_speedup"] = window / windowBare;
}

// The bundled demo loaded in a 1280 x 720 window as a capture records it, without files or sound.
void benchOpenDemo() {
    closeVideo();
    if (chdir(ORVANEL_SOURCE_DIR "/demo") != 0) {
        fprintf(stderr, "bench_effects: no bundled demo in " ORVANEL_SOURCE_DIR "/demo\n");
        exit(1);
    }
    setKernelDefaults();
    setVideoDefaults();
    allSections = nullptr;
    scanScriptDirectory(".");
    config.sound = 0;
    config.debug = config.fps = config.timing = config.loop = config.bench = 0;
    config.gl_fullscreen = 0;
    config.gl_width = 1280;
    config.gl_height = 720;
    config.gl_rttWidth = 2048;
    config.gl_rttHeight = 1024;
    config.record = 1;
    config.record_fps = 25.0f;
    timelineFrameSteps.record = benchRecordNothing;
    initVideo();
    setupRenderTargets();
    resetClock();
    loadDemo();
}

// The window of the first benchmarks is closed for it: the benchmarks run in the order they are
// registered, so the second window opens once the first benchmarks are done.
void benchOpenPaths() {
    static bool open = false;
    if (open) return;
    open = true;
    benchOpenDemo();
    Section* demoSections = allSections;
    benchPicture = benchMakePicture();
    pathEntries[1].section = benchEffect(SECTION_EFX_BOX_BLUR, {8});
    pathEntries[2].section = benchEffect(SECTION_EFX_GLOW, {0.5f, 0.5f, 0.5f, 2, 4});
    pathEntries[3].section = benchEffect(SECTION_EFX_RADIAL_BLUR, {8, 0, 0.3f, 0.3f, 0.02f, 0.05f, 0.5f, 0.5f, 0.4f, 0.6f}, {}, true);
    pathEntries[4].section = benchEffect(SECTION_EFX_RADIAL_GLOW, {0.5f, 0.5f, 0.5f, 1, 8, 0, 0.3f, 0.3f, 0.02f, 0.05f, 0.5f, 0.5f, 0.4f, 0.6f});
    pathEntries[5].section = benchEffect(SECTION_EFX_BLACK_WHITE, {0.8f, 0.8f});
    pathEntries[6].section = benchEffect(SECTION_EFX_HIGH_PASS_FILTER, {0.3f, 0.3f, 0.3f, 3});
    pathEntries[7].section = benchEffect(SECTION_EFX_BOX_BLUR, {1});  // two copies: off screen
    // the effects are driven by hand, never by the demo's timeline
    allSections = demoSections;
    for (const PathEntry& e : pathEntries)
        for (int i = 0; i < 4; i++) {
            frameUseOffscreen(i & 1);
            benchFrame(e.section);
        }
}

void benchRegisterPaths() {
    for (int i = 0; i < (int)(sizeof pathEntries / sizeof pathEntries[0]); i++)
        benchmark::RegisterBenchmark((std::string("BM_Path_1280x720/") + pathEntries[i].name).c_str(), BM_Path, i)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
    for (int i = 0; i < (int)(sizeof pathEntries / sizeof pathEntries[0]); i++)
        // efxBlackWhite copies into a luminance texture, which the breakdown's copies do not time
        if (std::string(pathEntries[i].name) != "efxBlackWhite")
            benchmark::RegisterBenchmark((std::string("BM_Parts_1280x720/") + pathEntries[i].name).c_str(), BM_Parts, i)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(2.0);
    benchmark::RegisterBenchmark("BM_Path_1280x720/demo_25_to_30s", BM_DemoSlowestWindow)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchOpenEngine();
    benchRegisterEffects();
    benchRegisterPaths();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shutdownEngine();
    return 0;
}
