// What the GL benchmarks share: the engine's window and the alternating timing loop.
#include "bench_support.h"

#include <chrono>
#include <string>

#include "core/config.h"
#include "core/section.h"
#include "kernel/engine.h"
#include "kernel/timeline.h"
#include "platform/video.h"
#include "resources/frame.h"

void benchDefaults(const char* name) {
    setKernelDefaults();
    setVideoDefaults();
    engine.batch = 1;
    config.demo_name = (char*)name;
    config.sound = 0;
    config.gl_width = 640;
    config.gl_height = 480;
    config.gl_panoramic = 0;  // the bare frames have no letterbox band either
}

void benchOpenWindow() {
    initVideo();
    setupRenderTargets();
    allSections = nullptr;
    readyQueue = activeList = nullptr;
    resetClock();
}

void benchAlternate(benchmark::State& state, const std::function<void()>& peer, const char* peerName,
                    const std::function<void()>& subject, const char* subjectName, bool microseconds) {
    using Clock = std::chrono::steady_clock;
    double peerTime = 0.0, subjectTime = 0.0;
    for (auto _ : state) {
        Clock::time_point a = Clock::now();
        peer();
        Clock::time_point b = Clock::now();
        subject();
        Clock::time_point c = Clock::now();
        peerTime += std::chrono::duration<double>(b - a).count();
        subjectTime += std::chrono::duration<double>(c - b).count();
    }
    const double scale = (microseconds ? 1e6 : 1e3) / (double)state.iterations();
    const std::string unit = microseconds ? "_us" : "_ms";
    state.counters[peerName + unit] = peerTime * scale;
    state.counters[subjectName + unit] = subjectTime * scale;
    state.counters["ratio"] = subjectTime / peerTime;
}
