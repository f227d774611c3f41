// The timeline and the clock, driven with recording test handlers and no window.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/section.h"
#include "kernel/engine.h"
#include "kernel/input.h"
#include "kernel/playback.h"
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

TEST_F(Timeline, RecordingAdvancesByTheFixedStep) {
    config.record = 1;
    config.record_fps = 25.0f;
    startPlayback();
    float expected = 0.0f;
    for (int i = 0; i < 50; i++) {
        stepFrame();
        expected += 1.0f / 25.0f;
        ASSERT_EQ(demoClock.demoTime, expected);
        ASSERT_EQ(demoClock.frameTime, 1.0f / 25.0f);
    }
    EXPECT_EQ(demoClock.frameCount, 50u);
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
    // a step below the clock's resolution there: the clock stands still and the run never ends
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

}  // namespace
