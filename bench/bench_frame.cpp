// One empty frame of the engine (stepFrame with no section: the frame bracket clears, restores the
// default state, presents and swaps) against a bare SDL 1.2 + GL frame doing the same work
// (viewport, clear, flush, swap), in the same 640 x 480 window. BM_EngineOverBare alternates the
// two frame by frame, so that both meet the same load, and reports the counter "ratio": engine
// time over bare time (the aim is at most 1.05).
// Needs an X display (run it under Xvfb) and, on Mesa llvmpipe, gets no vsync.
#include <GL/gl.h>
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include "core/config.h"
#include "core/section.h"
#include "kernel/engine.h"
#include "kernel/playback.h"
#include "kernel/timeline.h"
#include "platform/video.h"
#include "bench_support.h"

namespace {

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
    benchAlternate(state, bareFrame, "bare", engineFrame, "engine", true);
}

BENCHMARK(BM_BareFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_EngineOverBare)->Unit(benchmark::kMicrosecond)->MinTime(4.0)->Repetitions(3);

// The engine's window and GL state as start-up leaves them, with nothing to play.
void benchOpenEngine() {
    benchDefaults("bench_frame");
    config.demo_end = 0.0f;  // never ends by itself
    benchOpenWindow();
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
