// efxRepeat driven by the real timeline with a recording inner type and no window, and the load
// checks of the repeater.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/section.h"
#include "kernel/engine.h"
#include "kernel/input.h"
#include "kernel/timeline.h"
#include "resources/spline.h"
#include "sections/sections.h"

namespace {

// The repeated type: its row is swapped for recorders that note each call on the inner section.
const int INNER_TYPE = SECTION_CAMERA;

std::vector<std::string> calls;  // "init 0.00 at 2.00", "exec 0.25", "end"
Section innerAtLoad;             // a copy of the inner section as its load saw it
Section* innerSeen = nullptr;

void recordLoad() {
    innerAtLoad = *currentSection;
    innerSeen = currentSection;
    calls.push_back("load");
}

void recordInit() {
    char text[64];
    snprintf(text, sizeof text, "init %.2f at %.2f", currentSection->runTime, currentSection->startTime);
    calls.push_back(text);
}

void recordExec() {
    char text[64];
    snprintf(text, sizeof text, "exec %.2f", currentSection->runTime);
    calls.push_back(text);
}

void recordEnd() { calls.push_back("end"); }
void noBegin(int) {}
void noStep() {}

class Repeat : public ::testing::Test {
protected:
    SectionType savedRow;
    TimelineFrameSteps savedSteps;
    Engine savedEngine = engine;
    Config savedConfig = config;

    void SetUp() override {
        savedRow = sectionTypes[INNER_TYPE];
        savedSteps = timelineFrameSteps;
        sectionTypes[INNER_TYPE] = {"camera", noopHandler, recordLoad, recordInit, recordExec, recordEnd, SECTION_STATE_NONE, noopHandler};
        timelineFrameSteps = {noBegin, noStep, noStep, noStep};
        setKernelDefaults();
        engine.batch = 1;
        config.sound = 0;
        playState = 0;
        clearTimeline();
    }
    void clearTimeline() {
        allSections = nullptr;
        readyQueue = activeList = nullptr;
        demoClock = {};
        calls.clear();
        innerSeen = nullptr;
    }
    void TearDown() override {
        sectionTypes[INNER_TYPE] = savedRow;
        timelineFrameSteps = savedSteps;
        engine = savedEngine;
        config = savedConfig;
    }

    // An efxRepeat section with the given params and strings, loaded.
    Section* add(float start, float end, std::vector<float> params, std::vector<const char*> strings = {"Camera"}) {
        Section* s = sectionCreate(SECTION_EFX_REPEAT);
        s->startTime = start;
        s->endTime = end;
        s->duration = end - start;
        s->layer = 3;
        for (float p : params) s->params[s->paramCount++] = p;
        for (const char* text : strings) s->strings[s->stringCount++] = strdup(text);
        sectionRun(s, &SectionType::load);
        return s;
    }

    // Builds the queue at `time` and draws frames from there every `step` seconds to `last`.
    void play(float time, float step, float last) {
        demoClock.demoTime = time;
        requeueSections();
        calls.clear();
        for (float t = time; t <= last; t += step) {
            demoClock.demoTime = t;
            renderFrame();
        }
    }
};

TEST_F(Repeat, ShowsOneSecondInTwoEachTimeFromLocalTimeZeroAndEndsOnce) {
    add(0, 5, {2, 1, 0});
    play(0, 0.25f, 5.25f);
    // the first repetition lags a frame as every section does: its exec in the frame after the
    // start still sees the start frame's runTime; later ones count from the frame before
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "init 0.00 at 0.00", "exec 0.00", "exec 0.00", "exec 0.25", "exec 0.50", "exec 0.75",
                         "init 0.00 at 2.00", "exec 0.00", "exec 0.25", "exec 0.50", "exec 0.75", "exec 1.00",
                         "init 0.00 at 4.00", "exec 0.00", "exec 0.25", "exec 0.50", "exec 0.75", "end"}));
}

TEST_F(Repeat, LengthAbovePeriodIsCutAfterThePeriod) {
    add(0, 3, {1, 2, 0.5f});
    play(0, 0.25f, 3.0f);
    // each repetition starts from the offset and stops once a period has passed; the next one
    // waits for the frame after the stop
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "init 0.50 at 0.00", "exec 0.50", "exec 0.50", "exec 0.75", "exec 1.00", "exec 1.25",
                         "init 0.50 at 1.00", "exec 0.50", "exec 0.75", "exec 1.00",
                         "init 0.50 at 2.00", "exec 0.50", "exec 0.75", "end"}));
}

TEST_F(Repeat, PlaybackInsideTheSectionCatchesUpByWholeLengths) {
    struct Case {
        float start, length, period, now;
        float innerStart;  // where the catch-up leaves the inner section
    } cases[] = {
        {0, 2, 3, 5.3f, 4},          // steps of the length, not of the period
        {1, 0.5f, 4, 1.2f, 1},       // inside the first repetition: nothing to skip
        {0, 2, 3, 4, 4},             // an end exactly at now is past
        {10, 0.25f, 1, 10.9f, 10.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        clearTimeline();
        add(c.start, c.start + 100, {c.period, c.length, 0});
        play(c.now, 1, c.now);
        // the repetition under way at `now` starts at once, from the offset
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].rfind("init 0.00 at ", 0), 0u) << calls[0];
        EXPECT_EQ(calls[1], "exec 0.00");
        EXPECT_FLOAT_EQ(innerSeen->startTime, c.innerStart);
        EXPECT_FLOAT_EQ(innerSeen->endTime, c.innerStart + c.length);
    }
}

TEST_F(Repeat, TinyLengthFarIntoTheDemoDoesNotHang) {
    // one millionth of a second added to 100 in float arithmetic leaves 100 unchanged
    add(0, 200, {2, 1e-6f, 0});
    play(100, 0.04f, 100.2f);
    EXPECT_EQ(calls, (std::vector<std::string>{"init 0.00 at 100.00", "exec 0.00"}));
    EXPECT_FLOAT_EQ(innerSeen->startTime, 102.0f) << "one period on after the repetition stopped";
}

TEST_F(Repeat, InnerSectionTakesTheRestOfTheInputsAndLoadsAsItself) {
    Section* s = sectionCreate(SECTION_EFX_REPEAT);
    s->startTime = 2;
    s->endTime = 9;
    s->duration = 7;
    s->layer = -4;
    s->blendEnabled = 1;
    s->blendSrc = GL_ONE;
    s->blendDst = GL_ONE_MINUS_SRC_ALPHA;
    s->alphaEnabled = 1;
    s->alphaFunc = GL_GREATER;
    s->alphaFrom = 0.25f;
    s->alphaTo = 0.75f;
    const float params[] = {3, 1.5f, 0.25f, 7, 8};
    for (float p : params) s->params[s->paramCount++] = p;
    const char* strings[] = {"CAMERA", "one.tga", "two.tga"};
    for (const char* text : strings) s->strings[s->stringCount++] = strdup(text);
    // passed on to the inner section as they are; their channel counts are the inner type's
    static SplineKey key = {};
    static Spline cameraSplines[2] = {{&key, 1, 4.0f, 12}, {&key, 1, 5.0f, 13}};
    for (int i = 0; i < 2; i++) {
        s->splines[i] = &cameraSplines[i];
        s->splineFiles[i] = strdup("x.spl");
        s->splineDurations[i] = 4.0f + i;
        s->splineCount++;
    }
    sectionRun(s, &SectionType::load);

    ASSERT_EQ(calls, std::vector<std::string>{"load"});
    const Section& in = innerAtLoad;
    EXPECT_NE(innerSeen, s);
    EXPECT_EQ(allSections, s) << "the inner section is in no kernel list";
    EXPECT_EQ(in.type, INNER_TYPE);
    EXPECT_EQ(in.startTime, 2.0f);
    EXPECT_EQ(in.duration, 1.5f);
    EXPECT_EQ(in.endTime, 3.5f);
    EXPECT_EQ(in.runTime, 0.25f);
    EXPECT_EQ(in.layer, -4);
    EXPECT_EQ(in.blendEnabled, 1);
    EXPECT_EQ(in.blendSrc, (GLenum)GL_ONE);
    EXPECT_EQ(in.blendDst, (GLenum)GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(in.alphaEnabled, 1);
    EXPECT_EQ(in.alphaFunc, (GLenum)GL_GREATER);
    EXPECT_EQ(in.alphaFrom, 0.25f);
    EXPECT_EQ(in.alphaTo, 0.75f);
    ASSERT_EQ(in.paramCount, 2);
    EXPECT_EQ(in.params[0], 7.0f);
    EXPECT_EQ(in.params[1], 8.0f);
    EXPECT_EQ(in.params[2], 0.0f);
    ASSERT_EQ(in.stringCount, 2);
    EXPECT_EQ(in.strings[0], s->strings[1]) << "the same text, not a copy";
    EXPECT_EQ(in.strings[1], s->strings[2]);
    ASSERT_EQ(in.splineCount, 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(in.splines[i], s->splines[i]);
        EXPECT_EQ(in.splineFiles[i], s->splineFiles[i]);
        EXPECT_EQ(in.splineDurations[i], s->splineDurations[i]);
    }
}

// Load failures, each the whole error line of the section that reports it.
TEST_F(Repeat, LoadRefusesWhatItCannotRepeatAndInnerErrorsNameTheInnerSection) {
    sectionTypes[INNER_TYPE] = savedRow;  // the real types from here on
    struct Case {
        const char* type;
        std::vector<float> params;
        const char* line;
    } cases[] = {
        {"efxRepeat", {2, 1, 0, 2, 1, 0},
         "Error: efxRepeat \\(3, 2.000000 -> 6.000000\\): cannot repeat section 'efxRepeat'\n"},
        {"EFXREPEAT", {2, 1, 0}, "Error: efxRepeat \\(3, 2.000000 -> 6.000000\\): cannot repeat section 'EFXREPEAT'\n"},
        {"Loading", {2, 1, 0}, "Error: efxRepeat \\(3, 2.000000 -> 6.000000\\): cannot repeat section 'Loading'\n"},
        {"efxColor", {2, 1.5f, 0, 1, 1}, "Error: efxColor \\(3, 2.000000 -> 3.500000\\): 3 or 4 params needed\n"},
        {"efxFog", {2, 1, 0, 0, 0, 0, 1, 0.5f, 1}, "Error: efxFog \\(3, 2.000000 -> 3.000000\\): invalid fog mode 0.5 \\(0, 1 or 2\\)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EXIT({ add(2, 6, c.params, {c.type}); exit(0); }, ::testing::ExitedWithCode(1),
                    ::testing::ContainsRegex(c.line));
    }
}

}  // namespace
