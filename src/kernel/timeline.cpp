// The timeline: ready queue, active list, the clock and the composition of one frame.
#include "kernel/timeline.h"

#include <SDL/SDL.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>

#include "core/config.h"
#include "core/report.h"
#include "core/section.h"
#include "kernel/overlay.h"
#include "platform/capture.h"
#include "platform/sound.h"
#include "resources/frame.h"
#include "resources/random.h"
#include "resources/texture.h"
#include "scene/camera.h"

Section* readyQueue = nullptr;
Section* activeList = nullptr;
TimelineFrameSteps timelineFrameSteps = {beginFrame, recordFrame, presentFrame, swapFrame};
int timelineMusicKeepsTime = 0;
SoundClockReading timelineMusic = {};

// The recording's clock counts frames from an anchor, demo_start at frame 0 unless something else
// moved demo time (a pause, a seek, a reload): a step of 1 / record_fps added frame after frame in
// floats would round a little at every frame and drift by seconds over an hour.
static struct {
    double time;            // demo time of the anchor frame
    uint32_t frame;         // its frame count
    float steppedTime;      // what the last fixed step left in the clock, to see it moved since
    uint32_t steppedFrame;
} recordClock = {};

static float recordClockTime(double anchorTime, uint32_t frames) {
    return (float)(anchorTime + (double)frames / (double)config.record_fps);
}

static float timelineRealTime() {
    return (float)SDL_GetTicks() * 0.001f;
}

void resetClock() {
    demoClock.demoTime = config.demo_start;
    recordClock = {config.demo_start, 0, config.demo_start, 0};
    demoClock.frameTime = 0.0f;
    demoClock.frameCount = 0;
    demoClock.fpsFrames = 0;
    demoClock.fpsWindowTime = 0.0f;
    demoClock.fpsRate = 0.0f;
    engine.quitRequested = 0;
    randomSeed(0, 0);
}

void startClock() {
    demoClock.lastRealTime = timelineRealTime();
}

// A loading section only draws the loading screen: its record is released when loading ends,
// so it never takes part in playback whatever its span.
int timelineInPlayedSpan(const Section* section, float time) {
    if (section->type == SECTION_LOADING) return 0;
    return (config.demo_end == 0.0f || section->startTime < config.demo_end) && section->endTime > time;
}

// A growing array kept for the whole run, so that a frame allocates nothing once it has grown.
static void* timelineGrow(void* array, int* capacity, int needed, size_t itemSize) {
    if (needed <= *capacity) return array;
    int grown = *capacity > 0 ? *capacity : 16;
    while (grown < needed) grown = grown > INT_MAX / 2 ? needed : grown * 2;
    void* bigger = realloc(array, (size_t)grown * itemSize);
    if (!bigger) fatalError("Out of memory");
    *capacity = grown;
    return bigger;
}

// A section with its place in the order it was handed over, the tie-break of the sorts below:
// qsort is not stable, and equal keys must keep an order the data model fixes.
struct TimelineEntry {
    Section* section;
    int order;
};

static TimelineEntry* timelineEntries = nullptr;
static int timelineEntryCapacity = 0;

// Ascending start time; among equal starts the entry handed over later first (allSections runs
// newest first, so that is script order).
static int timelineCompareStart(const void* a, const void* b) {
    const TimelineEntry* x = (const TimelineEntry*)a;
    const TimelineEntry* y = (const TimelineEntry*)b;
    if (x->section->startTime < y->section->startTime) return -1;
    if (y->section->startTime < x->section->startTime) return 1;
    return y->order - x->order;
}

void timelineBuildReadyQueue(float time) {
    readyQueue = nullptr;
    int count = 0;
    for (Section* s = allSections; s; s = s->next) {
        s->nextReady = s->prevReady = nullptr;
        if (!timelineInPlayedSpan(s, time)) continue;
        timelineEntries = (TimelineEntry*)timelineGrow(timelineEntries, &timelineEntryCapacity, count + 1,
                                                       sizeof(TimelineEntry));
        timelineEntries[count] = {s, count};
        count++;
    }
    // one sort in place of a sorted insert per section, which is quadratic when the scripts give
    // the sections in falling start order
    if (count > 1) qsort(timelineEntries, (size_t)count, sizeof(TimelineEntry), timelineCompareStart);
    Section* last = nullptr;
    for (int i = 0; i < count; i++) {
        Section* s = timelineEntries[i].section;
        s->prevReady = last;
        if (last) last->nextReady = s;
        else readyQueue = s;
        last = s;
    }
}

static void timelineUnlinkReady(Section* section) {
    if (section->prevReady) section->prevReady->nextReady = section->nextReady;
    else readyQueue = section->nextReady;
    if (section->nextReady) section->nextReady->prevReady = section->prevReady;
    section->nextReady = section->prevReady = nullptr;
}

// Ascending layer; among equal layers the section later in the ready queue first.
static int timelineCompareLayer(const void* a, const void* b) {
    const TimelineEntry* x = (const TimelineEntry*)a;
    const TimelineEntry* y = (const TimelineEntry*)b;
    if (x->section->layer != y->section->layer) return x->section->layer < y->section->layer ? -1 : 1;
    return y->order - x->order;
}

// Puts the sections started in one frame (in ready-queue order) into the active list, each in
// front of the first member whose layer is equal or greater: the list that inserting them one
// after the other gives, in one pass over the list (which every frame walks anyway) and a sort of
// the newcomers, rather than a walk per newcomer.
static void timelineActivate(TimelineEntry* started, int count) {
    if (count > 1) qsort(started, (size_t)count, sizeof(TimelineEntry), timelineCompareLayer);
    Section* before = nullptr;
    Section* at = activeList;
    for (int i = 0; i < count; i++) {
        Section* section = started[i].section;
        while (at && at->layer < section->layer) {
            before = at;
            at = at->nextActive;
        }
        section->prevActive = before;
        section->nextActive = at;
        if (at) at->prevActive = section;
        if (before) before->nextActive = section;
        else activeList = section;
        // the next newcomer of the same layer was earlier in the queue: it goes after this one
        before = section;
    }
}

static void timelineUnlinkActive(Section* section) {
    if (section->prevActive) section->prevActive->nextActive = section->nextActive;
    else activeList = section->nextActive;
    if (section->nextActive) section->nextActive->prevActive = section->prevActive;
    section->nextActive = section->prevActive = nullptr;
}

void requeueSections() {
    Section* former = activeList;
    activeList = nullptr;
    readyQueue = nullptr;
    while (former) {
        Section* next = former->nextActive;
        former->nextActive = former->prevActive = nullptr;
        sectionRun(former, &SectionType::end);
        former = next;
    }
    for (Section* s = allSections; s; s = s->next) {
        s->nextActive = s->prevActive = nullptr;
        s->runTime = 0.0f;
    }
    timelineBuildReadyQueue(demoClock.demoTime);
}

// Ends the sections whose time is over and starts those whose time has come, in queue order.
static void timelineStartAndStop(float now) {
    Section* s = activeList;
    while (s) {
        Section* next = s->nextActive;
        if (s->endTime <= now) {
            timelineUnlinkActive(s);
            sectionRun(s, &SectionType::end);
        }
        s = next;
    }

    static TimelineEntry* started = nullptr;
    static int startedCapacity = 0;
    int count = 0;
    while ((s = readyQueue) && s->startTime <= now) {
        timelineUnlinkReady(s);
        if (s->endTime > now) {  // a section skipped over in one step is dropped unseen
            s->runTime = now - s->startTime;
            sectionRun(s, &SectionType::init);
            started = (TimelineEntry*)timelineGrow(started, &startedCapacity, count + 1, sizeof(TimelineEntry));
            started[count] = {s, count};
            count++;
            // held at the head until the others have run init too: an init that fails (live
            // editing goes on after one) leaves every started section where its end is run
            s->prevActive = nullptr;
            s->nextActive = activeList;
            if (activeList) activeList->prevActive = s;
            activeList = s;
        }
    }
    for (int i = 0; i < count; i++) timelineUnlinkActive(started[i].section);
    timelineActivate(started, count);
}

void renderFrame() {
    const float now = demoClock.demoTime;
    if (recordRange.limited && demoClock.frameCount == (uint32_t)recordRange.first) recordRange.firstTicks = SDL_GetTicks();
    timelineStartAndStop(now);

    Section* s;
    // off screen a copy costs less, but the finished frame must then be moved to the window
    frameChoosePath(sectionListCopies(activeList));
    timelineFrameSteps.begin(1);
    activeCamera = nullptr;
    for (s = activeList; s; s = s->nextActive) {
        if (s->endTime <= now) {
            logWarning("Finished section not detected");
            continue;
        }
        textureResetBindCache();
        sectionRun(s, &SectionType::exec);
        s->runTime = now - s->startTime;
    }
    timelineFrameSteps.begin(0);
    if (config.record && recordShouldWrite(demoClock.frameCount)) timelineFrameSteps.record();
    // a range ends with its last frame
    if (recordRange.limited && demoClock.frameCount >= (uint32_t)recordRange.last) engine.quitRequested = 1;
    timelineFrameSteps.present();
    if (config.fps) drawFpsCounter();
    else if (config.timing) drawDebugOverlay();
    if (engine.live) drawOverlayMessage();  // the last error of live editing
    timelineFrameSteps.swap();
}

void updateFps(float dt) {
    demoClock.fpsFrames += 1;
    demoClock.fpsWindowTime += dt;
    if (demoClock.fpsWindowTime > 0.3f) {
        demoClock.fpsRate = (float)demoClock.fpsFrames / demoClock.fpsWindowTime;
        demoClock.fpsFrames = 0;
        demoClock.fpsWindowTime = 0.0f;
    }
}

// While music plays it keeps the time: a stall of the process, a starved mixer or a timer that
// runs apart from the device's rate would otherwise part picture and music for good. Demo time
// moves to what is heard and stands rather than go back when the picture is ahead.
static void timelineFollowMusic() {
    timelineMusicKeepsTime = config.sound && soundClockRead(&timelineMusic);
    if (!timelineMusicKeepsTime) return;
    double step = timelineMusic.heard - (double)demoClock.demoTime;
    demoClock.frameTime = step > 0.0 ? (float)step : 0.0f;
}

void advanceClock() {
    if (config.record) {
        if (demoClock.demoTime != recordClock.steppedTime || demoClock.frameCount != recordClock.steppedFrame) {
            recordClock.time = demoClock.demoTime;
            recordClock.frame = demoClock.frameCount;
        }
        demoClock.frameTime = recordStep();
        demoClock.frameCount += 1;
        demoClock.demoTime = recordClockTime(recordClock.time, demoClock.frameCount - recordClock.frame);
        recordClock.steppedTime = demoClock.demoTime;
        recordClock.steppedFrame = demoClock.frameCount;
    } else {
        float now = timelineRealTime();
        demoClock.frameTime = now - demoClock.lastRealTime;
        demoClock.lastRealTime = now;
        timelineFollowMusic();
        demoClock.demoTime += demoClock.frameTime;
        demoClock.frameCount += 1;
    }
    updateFps(demoClock.frameTime);
}

void advanceClockHeld() {
    float now = timelineRealTime();
    demoClock.frameCount += 1;
    demoClock.frameTime = now - demoClock.lastRealTime;
    demoClock.lastRealTime = now;
    updateFps(demoClock.frameTime);
}


// ---------------------------------------------------------------------------------------------
// The recording's fixed step

RecordRange recordRange = {0, 0, 0, 0};

float recordStep() {
    return 1.0f / config.record_fps;
}

float recordFrameTime(int n) {
    return recordClockTime(config.demo_start, (uint32_t)n);
}

// The first frame whose time is past `time` (`after`), or at or past it: a binary search, since
// frame times never fall as n grows. RECORD_MAX_FRAMES + 1 when no numbered frame is.
static int recordFirstFrameFrom(float time, int after) {
    int low = 0, high = RECORD_MAX_FRAMES + 1;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const float t = recordFrameTime(middle);
        if (after ? t > time : t >= time) high = middle;
        else low = middle + 1;
    }
    return low;
}

int recordFirstFrameAtOrAfter(float time) {
    return recordFirstFrameFrom(time, 0);
}

int recordFrameCount() {
    if (config.demo_end == 0.0f) return -1;
    if (!(config.record_fps > 0.0f) || !isfinite(config.record_fps) || !isfinite(config.demo_start) ||
        !isfinite(config.demo_end))
        return -1;
    // the main loop ends before drawing a frame whose time is past demo_end
    const int count = recordFirstFrameFrom(config.demo_end, 1);
    return count > RECORD_MAX_FRAMES ? -1 : count;
}

int recordShouldWrite(uint32_t frame) {
    return !recordRange.limited || (frame >= (uint32_t)recordRange.first && frame <= (uint32_t)recordRange.last);
}

void timelineStepFrame() {
    const float now = demoClock.demoTime;
    timelineStartAndStop(now);
    for (Section* s = activeList; s; s = s->nextActive) {
        if (s->endTime <= now) continue;  // renderFrame warns about it and draws nothing
        if (sectionStateKindOf(s) != SECTION_STATE_NONE) sectionRun(s, &SectionType::step);
        s->runTime = now - s->startTime;
    }
    advanceClock();
}
