// The timeline and the clock, driven with recording test handlers and no window.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/section.h"
#include "kernel/engine.h"
#include "kernel/input.h"
#include "kernel/playback.h"
#include "kernel/record_range.h"
#include "kernel/timeline.h"

namespace {

std::vector<std::string> calls;  // "init A 0.01", "exec B 0.00", "end A"
int framesDrawn = 0;

std::string callName(const char* what, bool withRunTime) {
    char text[128];
    if (withRunTime)
        snprintf(text, sizeof text, "%s %s %.2f", what, currentSection->strings[0], currentSection->runTime);
    else
        snprintf(text, sizeof text, "%s %s", what, currentSection->strings[0]);
    return text;
}

void recordInit() { calls.push_back(callName("init", true)); }
void recordExec() { calls.push_back(callName("exec", true)); }
void recordEnd() { calls.push_back(callName("end", false)); }
void recordStepCall() { calls.push_back(callName("step", true)); }
std::vector<uint32_t> framesWritten;
void recordWrite() { framesWritten.push_back(demoClock.frameCount); }
void noBegin(int) {}
void noStep() {}
void countSwap() { framesDrawn++; }

const int TEST_TYPE = SECTION_BACKGROUND;
const int MEMORY_TEST_TYPE = SECTION_IMAGE;  // a second row, of the memory kind

class Timeline : public ::testing::Test {
protected:
    SectionType savedRow, savedMemoryRow;
    TimelineFrameSteps savedSteps;

    void SetUp() override {
        savedRow = sectionTypes[TEST_TYPE];
        savedMemoryRow = sectionTypes[MEMORY_TEST_TYPE];
        sectionTypes[MEMORY_TEST_TYPE] = {"image", noopHandler, noopHandler, recordInit, recordExec, recordEnd,
                                          SECTION_STATE_MEMORY, recordStepCall, sectionCopiesNone};
        recordRange = {0, 0, 0, 0};
        framesWritten.clear();
        savedSteps = timelineFrameSteps;
        sectionTypes[TEST_TYPE] = {"background", noopHandler, noopHandler, recordInit, recordExec, recordEnd, SECTION_STATE_NONE, noopHandler, sectionCopiesNone};
        timelineFrameSteps = {noBegin, noStep, noStep, countSwap};
        allSections = nullptr;
        readyQueue = activeList = nullptr;
        setKernelDefaults();
        config.sound = 0;
        demoClock = {};
        playState = 0;
        engine.quitRequested = 0;
        calls.clear();
        framesDrawn = 0;
    }
    void TearDown() override {
        sectionTypes[TEST_TYPE] = savedRow;
        sectionTypes[MEMORY_TEST_TYPE] = savedMemoryRow;
        timelineFrameSteps = savedSteps;
        recordRange = {0, 0, 0, 0};
    }

    Section* add(const char* name, float start, float end, int layer = 0, int type = TEST_TYPE) {
        Section* s = sectionCreate(type);
        s->startTime = start;
        s->endTime = end;
        s->duration = end - start;
        s->layer = layer;
        s->strings[0] = strdup(name);
        s->stringCount = 1;
        return s;
    }

    void frameAt(float time) {
        demoClock.demoTime = time;
        renderFrame();
    }

    // Builds the queue the way the loading phase does, at demo_start.
    void startPlayback() {
        demoClock.demoTime = config.demo_start;
        requeueSections();
        calls.clear();
    }
};

TEST_F(Timeline, SectionsOfEqualLayerDrawTheOneReadLaterFirst) {
    add("A", 0, 10);
    add("B", 0, 10);
    startPlayback();
    frameAt(1.0f);
    EXPECT_EQ(calls, (std::vector<std::string>{"init A 1.00", "init B 1.00", "exec B 1.00", "exec A 1.00"}));
}

TEST_F(Timeline, LayersDrawInAscendingOrderWhateverTheStartOrder) {
    add("top", 0, 10, 5);
    add("bottom", 1, 10, -2);
    add("middle", 2, 10, 0);
    startPlayback();
    frameAt(3.0f);
    std::vector<std::string> execs;
    for (auto& c : calls)
        if (c.rfind("exec", 0) == 0) execs.push_back(c.substr(5, c.find(' ', 5) - 5));
    EXPECT_EQ(execs, (std::vector<std::string>{"bottom", "middle", "top"}));
}

TEST_F(Timeline, SectionSkippedInOneStepGetsNoCall) {
    add("S", 2, 3);
    startPlayback();
    frameAt(1.9f);
    frameAt(3.1f);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(readyQueue, nullptr);
    EXPECT_EQ(activeList, nullptr);
}

TEST_F(Timeline, RunTimeLagsOneFrameInsideExec) {
    add("S", 2, 5);
    startPlayback();
    frameAt(1.95f);
    frameAt(2.01f);
    frameAt(2.05f);
    Section* s = allSections;
    EXPECT_EQ(calls, (std::vector<std::string>{"init S 0.01", "exec S 0.01", "exec S 0.01"}));
    EXPECT_NEAR(s->runTime, 0.05f, 1e-5);
}

TEST_F(Timeline, SectionEndsInTheFirstFrameAtItsEnd) {
    add("S", 0, 1);
    startPlayback();
    frameAt(0.5f);
    frameAt(1.0f);
    EXPECT_EQ(calls, (std::vector<std::string>{"init S 0.50", "exec S 0.50", "end S"}));
}

TEST_F(Timeline, PlayedSpanFollowsDemoStartAndEnd) {
    config.demo_start = 30;
    config.demo_end = 60;
    add("early", 10, 30);
    add("late", 60, 70);
    add("middle", 25, 40);
    startPlayback();
    ASSERT_NE(readyQueue, nullptr);
    EXPECT_STREQ(readyQueue->strings[0], "middle");
    EXPECT_EQ(readyQueue->nextReady, nullptr);
    frameAt(30.0f);
    EXPECT_EQ(calls[0], "init middle 5.00");
}

TEST_F(Timeline, RequeueEndsActiveSectionsAndRestartsThemMidway) {
    add("A", 0, 10);
    add("B", 5, 10);
    startPlayback();
    frameAt(6.0f);
    calls.clear();
    demoClock.demoTime = 2.0f;
    requeueSections();
    EXPECT_EQ(calls, (std::vector<std::string>{"end B", "end A"}));
    calls.clear();
    frameAt(2.0f);
    EXPECT_EQ(calls, (std::vector<std::string>{"init A 2.00", "exec A 2.00"}));
}

TEST_F(Timeline, EndOfDemoQuitsWithoutDrawing) {
    config.demo_end = 1.0f;
    config.record = 1;
    add("S", 0, 10);
    startPlayback();
    demoClock.demoTime = 1.01f;
    stepFrame();
    EXPECT_TRUE(engine.quitRequested);
    EXPECT_EQ(framesDrawn, 0);
}

TEST_F(Timeline, EndOfDemoLoopsBackToDemoStart) {
    config.demo_start = 2.0f;
    config.demo_end = 20.0f;
    config.loop = 1;
    config.record = 1;
    add("S", 0, 30);
    startPlayback();
    demoClock.demoTime = 20.01f;
    stepFrame();
    EXPECT_FALSE(engine.quitRequested);
    EXPECT_EQ(framesDrawn, 1);
    EXPECT_EQ(calls.front(), "init S 2.00");
    EXPECT_NEAR(demoClock.demoTime, 2.04f, 1e-5);
}

TEST_F(Timeline, EndOfDemoInDebugPausesAtDemoEndAndKeepsDrawing) {
    config.demo_end = 5.0f;
    config.debug = 1;
    config.record = 1;
    add("S", 0, 10);
    startPlayback();
    demoClock.demoTime = 5.03f;
    for (int i = 0; i < 3; i++) stepFrame();
    EXPECT_EQ(playState, PLAY_PAUSED);
    EXPECT_EQ(demoClock.demoTime, 5.0f);
    EXPECT_EQ(framesDrawn, 3);
    EXPECT_EQ(demoClock.frameCount, 3u);
    // held frames restart the section every frame at the held time
    EXPECT_EQ(calls, (std::vector<std::string>{"init S 5.00", "exec S 5.00", "end S", "init S 5.00",
                                               "exec S 5.00", "end S", "init S 5.00", "exec S 5.00", "end S"}));
}

// Frame n is drawn at demo_start + n / record_fps, worked out from n: a step added frame after
// frame in floats strays from it (0.04 added 25 times is not 1).
TEST_F(Timeline, RecordingTimesComeFromTheFrameNumber) {
    config.record = 1;
    config.record_fps = 25.0f;
    config.demo_start = 0.5f;
    config.demo_end = 0.0f;
    resetClock();
    startPlayback();
    for (int i = 1; i <= 1000; i++) {
        stepFrame();
        ASSERT_EQ(demoClock.demoTime, (float)(0.5 + i / 25.0)) << "frame " << i;
        ASSERT_EQ(demoClock.frameTime, 1.0f / 25.0f);
    }
    EXPECT_EQ(demoClock.frameCount, 1000u);
    EXPECT_EQ(demoClock.demoTime, 40.5f);
}

// An hour at 60 fps is 216,000 frames of 1/60 s and the frame at 3600 s itself, which demo_end
// still shows; the float sum of the steps gave 216,169 frames and frame 216,000 at 3597.2 s.
TEST_F(Timeline, LongRecordingsKeepTime) {
    struct Case {
        float end, fps;
        int frames;
    } cases[] = {{3600, 60, 216001}, {10000, 240, 2400001}, {10000, 29.97f, 299701}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.end) + " s at " + std::to_string(c.fps));
        config.record = 1;
        config.record_fps = c.fps;
        config.demo_start = 0.0f;
        config.demo_end = c.end;
        EXPECT_EQ(recordFrameCount(), c.frames);
        const int last = c.frames - 1;
        EXPECT_NEAR(recordFrameTime(last), c.end, 1e-3 * 60 / c.fps);
        EXPECT_LE(recordFrameTime(last), c.end);
        EXPECT_GT(recordFrameTime(c.frames), c.end);
        // the clock itself: stepped to the end, it stops after exactly that many frames
        resetClock();
        startPlayback();
        framesDrawn = 0;
        while (!engine.quitRequested) stepFrame();
        EXPECT_EQ(framesDrawn, c.frames);
        engine.quitRequested = 0;
    }
    config.record_fps = 60;
    config.demo_end = 3600;
    EXPECT_EQ(recordFrameTime(216000), 3600.0f);
    EXPECT_EQ(recordFrameTime(108000), 1800.0f);
}

// A pause while recording holds the time; playing on goes on from the held time, not from where
// the held frames would have counted to.
TEST_F(Timeline, RecordingPausedGoesOnFromTheHeldTime) {
    config.record = 1;
    config.record_fps = 25.0f;
    config.demo_end = 0.0f;
    resetClock();
    startPlayback();
    for (int i = 0; i < 10; i++) stepFrame();
    const float held = demoClock.demoTime;
    pausePlayback();
    for (int i = 0; i < 5; i++) stepFrame();
    EXPECT_EQ(demoClock.demoTime, held);
    EXPECT_EQ(demoClock.frameCount, 15u);
    resumePlayback();
    stepFrame();
    EXPECT_EQ(demoClock.demoTime, (float)((double)held + 1 / 25.0));
    for (int i = 0; i < 24; i++) stepFrame();
    EXPECT_EQ(demoClock.demoTime, (float)((double)held + 1.0));
}

TEST_F(Timeline, RewindStopsPausedAtDemoStart) {
    config.demo_start = 1.0f;
    add("S", 0, 10);
    startPlayback();
    demoClock.demoTime = 3.0f;
    startRewind();
    demoClock.lastRealTime = SDL_GetTicks() * 0.001f - 1.0f;  // one second of real time: 10 back
    stepFrame();
    EXPECT_EQ(demoClock.demoTime, 1.0f);
    EXPECT_EQ(playState, PLAY_PAUSED);
}

TEST_F(Timeline, FastForwardIsNeverClampedWithoutDemoEnd) {
    config.demo_end = 0.0f;
    startPlayback();
    demoClock.demoTime = 3.0f;
    startFastForward();
    demoClock.lastRealTime = SDL_GetTicks() * 0.001f - 100.0f;
    stepFrame();
    EXPECT_GT(demoClock.demoTime, 900.0f);
    EXPECT_EQ(playState, PLAY_FAST_FORWARD);
}

TEST_F(Timeline, FpsRateRefreshesWhenTheWindowPassesThreeTenths) {
    for (int i = 0; i < 3; i++) updateFps(0.1f);
    EXPECT_EQ(demoClock.fpsRate, 0.0f);  // 0.3 is not above 0.3
    updateFps(0.1f);
    EXPECT_NEAR(demoClock.fpsRate, 10.0f, 1e-3);
    EXPECT_EQ(demoClock.fpsFrames, 0);
    EXPECT_EQ(demoClock.fpsWindowTime, 0.0f);
}

TEST_F(Timeline, LoadingSectionNeverTakesPartInPlayback) {
    Section* loading = sectionCreate(SECTION_LOADING);
    loading->startTime = 0;
    loading->endTime = 100;
    EXPECT_FALSE(timelineInPlayedSpan(loading, 0.0f));
    startPlayback();
    EXPECT_EQ(readyQueue, nullptr);
}

// The frame count and frame times the range checks use are those of the clock itself: the demo
// time before each drawn frame is recordFrameTime(n) to the bit, and the run ends after
// recordFrameCount() frames.
TEST_F(Timeline, RecordFrameCountAndTimesAreTheRecordingsOwn) {
    struct Case {
        float start, end, fps;
    } cases[] = {{0, 0.2f, 25}, {0, 0.3f, 30}, {2, 3.7f, 24}, {0, 60, 25}, {0, 60, 10}, {10, 11, 7}, {0.5f, 0.5f, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.end) + " at " + std::to_string(c.fps));
        config.demo_start = c.start;
        config.demo_end = c.end;
        config.record = 1;
        config.record_fps = c.fps;
        engine.quitRequested = 0;
        framesDrawn = 0;
        resetClock();
        startPlayback();
        while (!engine.quitRequested) {
            if (config.demo_end > 0.0f && demoClock.demoTime <= config.demo_end) {
                ASSERT_EQ(demoClock.demoTime, recordFrameTime((int)demoClock.frameCount)) << demoClock.frameCount;
            }
            stepFrame();
        }
        EXPECT_EQ(framesDrawn, recordFrameCount());
    }
}

TEST_F(Timeline, RecordFrameCountHasNoEndWhereTheRecordingHasNone) {
    config.record = 1;
    config.record_fps = 25;
    config.demo_end = 0;
    EXPECT_EQ(recordFrameCount(), -1);
    // a step below the float clock's resolution there: frames share their times for ages
    config.demo_start = 3e7f;
    config.demo_end = 4e7f;
    EXPECT_EQ(recordFrameCount(), -1);
    config.demo_start = 0;
    config.demo_end = 1;
    config.record_fps = 1e9f;
    EXPECT_EQ(recordFrameCount(), -1);  // more frames than eight digits number
    config.demo_start = 2;
    config.record_fps = 25;
    EXPECT_EQ(recordFrameCount(), 0);
}

// A step frame starts and ends sections as a drawn frame does, runs the step of the sections that
// keep state in place of their exec, and nothing of the others; the clock moves as in a recording.
TEST_F(Timeline, StepFramesStartAndStopLikeDrawnFramesAndStepOnlyStatefulSections) {
    config.record = 1;
    config.record_fps = 25;
    add("N", 0.02f, 0.1f);
    add("M", 0.05f, 0.3f, 1, MEMORY_TEST_TYPE);
    add("L", 0.0f, 0.09f, 2, MEMORY_TEST_TYPE);
    resetClock();
    startPlayback();
    for (int i = 0; i < 4; i++) timelineStepFrame();
    std::vector<std::string> stepped = calls;
    EXPECT_EQ(demoClock.frameCount, 4u);
    EXPECT_EQ(demoClock.demoTime, recordFrameTime(4));
    EXPECT_EQ(framesDrawn, 0);

    for (Section* s = allSections; s; s = s->next) s->runTime = 0;
    resetClock();
    startPlayback();
    for (int i = 0; i < 4; i++) stepFrame();
    std::vector<std::string> drawn;
    for (const std::string& call : calls) {
        // exec of the memory kind becomes step; exec of the others is left out
        if (call.rfind("exec N", 0) == 0) continue;
        drawn.push_back(call.rfind("exec", 0) == 0 ? "step" + call.substr(4) : call);
    }
    EXPECT_EQ(stepped, drawn);
    // frames at 0, 0.04, 0.08 and 0.12; the run time inside a step lags a frame, as inside exec
    EXPECT_EQ(stepped, (std::vector<std::string>{"init L 0.00", "step L 0.00", "init N 0.02", "step L 0.00",
                                                 "init M 0.03", "step M 0.03", "step L 0.04", "end N", "end L",
                                                 "step M 0.03"}));
}

// A range writes only its frames, under their own numbers, and the run ends with its last frame.
TEST_F(Timeline, ARangeWritesItsFramesAndEndsAfterTheLast) {
    config.record = 1;
    config.record_fps = 25;
    config.demo_end = 10;
    timelineFrameSteps.record = recordWrite;
    recordRange = {1, 2, 4, 0};
    add("S", 0, 10);
    resetClock();
    startPlayback();
    while (!engine.quitRequested) stepFrame();
    EXPECT_EQ(framesWritten, (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(framesDrawn, 5);
    EXPECT_TRUE(recordShouldWrite(3));
    EXPECT_FALSE(recordShouldWrite(5));
}

// Sections started together join the active list as if inserted one after the other in queue
// order, each in front of the first member of an equal or higher layer; the ready queue holds
// ascending starts, equal ones in script order, whatever order the scripts give them in. Checked
// against that rule played out on plain vectors, for many sections in every order of starts and
// layers, over several frames with sections already running.
TEST_F(Timeline, ManySectionsStartingTogetherTakeTheOrderOfOneByOneInsertion) {
    std::mt19937 random(40);
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        allSections = nullptr;
        struct Made {
            std::string name;
            float start;
            int layer;
        };
        std::vector<Made> made;  // in script order
        const int count = 50 + (int)(random() % 150);
        for (int i = 0; i < count; i++) {
            Made m = {"S" + std::to_string(i), (float)(random() % 4), (int)(random() % 7) - 3};
            add(m.name.c_str(), m.start, 100, m.layer);
            made.push_back(m);
        }
        startPlayback();
        // the queue: a stable sort of the script order by start
        std::vector<size_t> queue(made.size());
        for (size_t i = 0; i < queue.size(); i++) queue[i] = i;
        std::stable_sort(queue.begin(), queue.end(), [&](size_t a, size_t b) { return made[a].start < made[b].start; });
        std::vector<std::string> expectedQueue, gotQueue;
        for (size_t i : queue) expectedQueue.push_back(made[i].name);
        for (Section* q = readyQueue; q; q = q->nextReady) gotQueue.push_back(q->strings[0]);
        ASSERT_EQ(gotQueue, expectedQueue);

        std::vector<size_t> active;
        size_t next = 0;
        for (float t : {0.0f, 1.0f, 2.0f, 3.0f}) {
            for (; next < queue.size() && made[queue[next]].start <= t; next++) {
                size_t at = 0;
                while (at < active.size() && made[active[at]].layer < made[queue[next]].layer) at++;
                active.insert(active.begin() + (long)at, queue[next]);
            }
            calls.clear();
            frameAt(t);
            std::vector<std::string> expected, got;
            for (size_t i : active) expected.push_back("exec " + made[i].name);
            for (const std::string& c : calls)
                if (c.rfind("exec", 0) == 0) got.push_back(c.substr(0, c.find(' ', 5)));
            ASSERT_EQ(got, expected) << "at " << t;
        }
    }
}

// The first frame a range draws, against the rule played out frame by frame: each picture-kind
// run met at FIRST is drawn from its start, and so on for the runs those frames meet, and one
// frame before.
TEST_F(Timeline, ARangeDrawsFromTheFirstFrameOfTheChainOfPictureRunsItMeets) {
    config.record = 1;
    config.record_fps = 25;
    config.demo_end = 10;
    std::mt19937 random(7);
    for (int round = 0; round < 200; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        allSections = nullptr;
        const int count = 1 + (int)(random() % 12);
        for (int i = 0; i < count; i++) {
            // starts and ends on frame times and between them, some shorter than a frame
            const float start = (float)(random() % 200) * 0.02f;
            const float length = (float)(1 + random() % 60) * 0.013f;
            add("P", start, start + length, 0, i % 3 ? SECTION_EFX_MOTION_BLUR : SECTION_EFX_MOTION_BLUR_ACCUM);
        }
        add("N", 0, 10);  // of the kind that draws from the time alone: no part in it
        recordRange = {1, (int)(random() % 220), 230, 0};

        struct Run {
            int first = -1, last = -1;
            const Section* s;
        };
        std::vector<Run> runs;
        for (const Section* s = allSections; s; s = s->next)
            if (sectionStateKindOf(s) == SECTION_STATE_PICTURE) runs.push_back({-1, -1, s});
        for (int n = 0; n <= recordRange.first; n++) {
            const float time = recordFrameTime(n);
            for (Run& r : runs) {
                if (r.first < 0 && time >= r.s->startTime && time < r.s->endTime) r.first = n;
                if (r.first >= 0 && time < r.s->endTime) r.last = n;
            }
        }
        int drawn = recordRange.first;
        for (bool changed = true; changed;) {
            changed = false;
            for (const Run& r : runs)
                if (r.first >= 0 && r.first < drawn && r.last >= drawn) {
                    drawn = r.first;
                    changed = true;
                }
        }
        EXPECT_EQ(recordRangeFirstDrawn(), drawn > 0 ? drawn - 1 : 0) << "first " << recordRange.first;
    }
}

}  // namespace
