// The timeline: ready queue, active list, the clock and the composition of one frame.
#include "kernel/timeline.h"

#include <SDL/SDL.h>
#include <math.h>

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

static float timelineRealTime() {
    return (float)SDL_GetTicks() * 0.001f;
}

void resetClock() {
    demoClock.demoTime = config.demo_start;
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

void timelineQueueSection(Section* section) {
    Section* before = nullptr;
    Section* at = readyQueue;
    while (at && at->startTime < section->startTime) {
        before = at;
        at = at->nextReady;
    }
    section->prevReady = before;
    section->nextReady = at;
    if (at) at->prevReady = section;
    if (before) before->nextReady = section;
    else readyQueue = section;
}

static void timelineUnlinkReady(Section* section) {
    if (section->prevReady) section->prevReady->nextReady = section->nextReady;
    else readyQueue = section->nextReady;
    if (section->nextReady) section->nextReady->prevReady = section->prevReady;
    section->nextReady = section->prevReady = nullptr;
}

// Goes in front of the first member whose layer is equal or greater, or at the end.
static void timelineActivate(Section* section) {
    Section* before = nullptr;
    Section* at = activeList;
    while (at && at->layer < section->layer) {
        before = at;
        at = at->nextActive;
    }
    section->prevActive = before;
    section->nextActive = at;
    if (at) at->prevActive = section;
    if (before) before->nextActive = section;
    else activeList = section;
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
        s->nextReady = s->prevReady = s->nextActive = s->prevActive = nullptr;
        s->runTime = 0.0f;
        if (timelineInPlayedSpan(s, demoClock.demoTime)) timelineQueueSection(s);
    }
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

    while ((s = readyQueue) && s->startTime <= now) {
        timelineUnlinkReady(s);
        if (s->endTime > now) {  // a section skipped over in one step is dropped unseen
            s->runTime = now - s->startTime;
            sectionRun(s, &SectionType::init);
            timelineActivate(s);
        }
    }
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
        demoClock.frameTime = recordStep();
    } else {
        float now = timelineRealTime();
        demoClock.frameTime = now - demoClock.lastRealTime;
        demoClock.lastRealTime = now;
        timelineFollowMusic();
    }
    demoClock.demoTime += demoClock.frameTime;
    demoClock.frameCount += 1;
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
    const float step = recordStep();
    float time = config.demo_start;
    for (int i = 0; i < n; i++) time += step;
    return time;
}

int recordFrameCount() {
    if (config.demo_end == 0.0f) return -1;
    const float step = recordStep();
    if (!(step > 0.0f) || !isfinite(step) || !isfinite(config.demo_start) || !isfinite(config.demo_end)) return -1;
    float time = config.demo_start;
    int count = 0;
    // the main loop ends before drawing a frame whose time is past demo_end
    while (!(time > config.demo_end)) {
        if (count == RECORD_MAX_FRAMES) return -1;
        const float next = time + step;
        if (!(next > time)) return -1;  // the clock would stand still: the recording never ends
        time = next;
        count++;
    }
    return count;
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
