// One empty frame of the engine (stepFrame with no section: the frame bracket clears, restores the
// default state, presents and swaps) against a bare SDL 1.2 + GL frame doing the same work
// (viewport, clear, flush, swap), in the same 640 x 480 window. BM_EngineOverBare alternates the
// two frame by frame, so that both meet the same load, and reports the counter "ratio": engine
// time over bare time (the aim is at most 1.05).
// Needs an X display (run it under Xvfb) and, on Mesa llvmpipe, gets no vsync.
#include <GL/gl.h>
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/config.h"
#include "core/section.h"
#include "kernel/engine.h"
#include "kernel/timeline.h"
#include "platform/video.h"

namespace {

using Clock = std::chrono::steady_clock;

void bareFrame() {
    glViewport(0, 0, 640, 480);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFlush();
    SDL_GL_SwapBuffers();
}

void engineFrame() {
    stepFrame();
}

void BM_BareFrame(benchmark::State& state) {
    for (auto _ : state) bareFrame();
}

void BM_EngineFrame(benchmark::State& state) {
    for (auto _ : state) engineFrame();
}

void BM_EngineOverBare(benchmark::State& state) {
    double bare = 0.0, engine = 0.0;
    for (auto _ : state) {
        Clock::time_point a = Clock::now();
        bareFrame();
        Clock::time_point b = Clock::now();
        engineFrame();
        Clock::time_point c = Clock::now();
        bare += std::chrono::duration<double>(b - a).count();
        engine += std::chrono::duration<double>(c - b).count();
    }
    state.counters["bare_us"] = bare / (double)state.iterations() * 1e6;
    state.counters["engine_us"] = engine / (double)state.iterations() * 1e6;
    state.counters["ratio"] = engine / bare;
}

BENCHMARK(BM_BareFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_EngineOverBare)->Unit(benchmark::kMicrosecond)->MinTime(4.0)->Repetitions(3);

// The engine's window and GL state as start-up leaves them, with nothing to play.
void benchOpenEngine() {
    setKernelDefaults();
    setVideoDefaults();
    engine.batch = 1;
    config.demo_name = (char*)"bench_frame";
    config.sound = 0;
    config.demo_end = 0.0f;  // never ends by itself
    config.gl_width = 640;
    config.gl_height = 480;
    config.gl_panoramic = 0;  // the bare frame has no letterbox band either
    initVideo();
    allSections = nullptr;
    readyQueue = activeList = nullptr;
    resetClock();
    startClock();
    // the first frames meet the driver's lazy set-up
    for (int i = 0; i < 20; i++) {
        engineFrame();
        bareFrame();
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchOpenEngine();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shutdownEngine();
    return 0;
}
