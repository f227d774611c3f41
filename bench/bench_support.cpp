// What the GL benchmarks share: the engine's window and the alternating timing loop.
#include "bench_support.h"

#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>

#include "core/config.h"
#include "core/section.h"
#include "kernel/engine.h"
#include "kernel/timeline.h"
#include "platform/video.h"
#include "resources/frame.h"
#include "resources/spline.h"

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

// The per-iteration totals are in seconds; the counters are per-iteration means in milliseconds or
// microseconds, depending on `microseconds`.
void benchAlternate(benchmark::State& state, const std::function<void()>& peer, const char* peerName,
                    const std::function<void()>& subject, const char* subjectName, bool microseconds) {
    using Clock = std::chrono::steady_clock;
    double peerTime = 0.0, subjectTime = 0.0;
    bool peerFirst = true;
    for (auto _ : state) {
        // the order turns every iteration: what the one leaves the other (a frame still in the
        // driver's queue, caches) then weighs on both alike
        const std::function<void()>& first = peerFirst ? peer : subject;
        const std::function<void()>& second = peerFirst ? subject : peer;
        // The shared timestamp b ends the first call and starts the second, so the two intervals
        // add up exactly to a..c with no gap.
        Clock::time_point a = Clock::now();
        first();
        Clock::time_point b = Clock::now();
        second();
        Clock::time_point c = Clock::now();
        const double firstTime = std::chrono::duration<double>(b - a).count();
        const double secondTime = std::chrono::duration<double>(c - b).count();
        // Iteration one runs the peer first and iteration two runs the subject first; the
        // ternaries route each interval back to its owner.
        peerTime += peerFirst ? firstTime : secondTime;
        subjectTime += peerFirst ? secondTime : firstTime;
        peerFirst = !peerFirst;
    }
    // Example: 1000 iterations and 2.0 s of peer time in all, in milliseconds, gives 2.0 * 1e3 /
    // 1000 = 2 ms.
    const double scale = (microseconds ? 1e6 : 1e3) / (double)state.iterations();
    const std::string unit = microseconds ? "_us" : "_ms";
    state.counters[peerName + unit] = peerTime * scale;
    state.counters[subjectName + unit] = subjectTime * scale;
    // Both totals cover the same iterations, so this equals the ratio of the means; a zero peer
    // total yields an infinite or NaN ratio.
    state.counters["ratio"] = subjectTime / peerTime;
}

Spline* benchSpline(const std::vector<std::vector<float>>& keys) {
    // calloc leaves every channel a key does not give at zero.
    Spline* spline = (Spline*)calloc(1, sizeof(Spline));
    spline->keys = (SplineKey*)calloc(keys.size(), sizeof(SplineKey));
    spline->keyCount = (int)keys.size();
    // The channel count comes from the first key alone, so `keys` must not be empty.
    spline->channelCount = (int)keys[0].size();
    for (size_t k = 0; k < keys.size(); k++)
        for (size_t c = 0; c < keys[k].size(); c++) spline->keys[k].values[c] = keys[k][c];
    splineSetDuration(spline, 100.0f, "bench");
    return spline;
}

Section* benchSection(int type, const std::vector<float>& params, const std::vector<Spline*>& splines,
                      const std::vector<const char*>& strings, GLenum blendDst) {
    Section* s = sectionCreate(type);
    s->startTime = 0.0f;
    s->endTime = s->duration = 100.0f;
    s->layer = 1;
    for (float value : params) s->params[s->paramCount++] = value;
    // Strings are duplicated, so the caller's texts may be temporaries; spline pointers are stored
    // as given.
    for (const char* text : strings) s->strings[s->stringCount++] = strdup(text);
    for (Spline* spline : splines) s->splines[s->splineCount++] = spline;
    if (blendDst) {
        s->blendEnabled = 1;
        s->blendSrc = GL_SRC_ALPHA;
        s->blendDst = blendDst;
    }
    // The section is loaded before it is initialised, matching the order the engine uses.
    sectionRun(s, &SectionType::load);
    sectionRun(s, &SectionType::init);
    return s;
}
