// The timeline and the clock: which sections start, run and stop in each frame.
#pragma once

#include "core/state.h"

struct Section;

// The drawing steps of a frame around the sections; the real ones unless a test swaps them
// to run the timeline without a window.
struct TimelineFrameSteps {
    void (*begin)(int clear);  // viewport, optional clear, default state
    void (*record)();          // write the frame when recording
    void (*present)();         // letterbox or low-quality stretch
    void (*swap)();
};

extern TimelineFrameSteps timelineFrameSteps;
extern Section* readyQueue;   // sections not started yet, ascending start time
extern Section* activeList;   // running sections, ascending layer

// Demo time to demo_start, counters to zero, quitRequested cleared, random generator reseeded.
void resetClock();

// Takes the real-time reference of the frame clock now.
void startClock();

// Starts and stops sections for demoTime and draws one frame.
void renderFrame();

// Clock steps while playing and while playback is held.
void advanceClock();
void advanceClockHeld();

// Accounts one frame of length dt in the fps window.
void updateFps(float dt);

// True when the section takes part in playback at `time`.
int timelineInPlayedSpan(const Section* section, float time);

// Inserts into the ready queue before the first member with an equal or later start.
void timelineQueueSection(Section* section);

// Ends every active section and rebuilds the ready queue for demoTime.
void requeueSections();

// ---------------------------------------------------------------------------------------------
// The recording's fixed step, and the frames a recording writes

// The most frames a recording numbers: the eight digits of "video/%08u.tga".
#define RECORD_MAX_FRAMES 100000000

// Demo time between two recorded frames: 1 / record_fps in floats, as the clock adds it.
float recordStep();

// The demo time of recorded frame n: demo_start plus n steps, added one at a time in floats
// exactly as the clock does, so frame n of any run sees the same bits.
float recordFrameTime(int n);

// The number of frames a full recording writes: frame n is drawn while its demo time is not past
// demo_end. -1 when the recording has no end: demo_end 0, a step too small to move the clock on,
// or more than RECORD_MAX_FRAMES frames. With loop 1 the frames of later passes reuse these
// numbers.
int recordFrameCount();

// The frames a recording writes (--frames FIRST-LAST); every frame unless `limited`.
struct RecordRange {
    int limited;
    int first;
    int last;
    uint32_t firstTicks;  // SDL ticks when frame `first` began, for the warm-up's report
};
extern RecordRange recordRange;

// True when the recorded frame of this number is written: the one seam every frame writer passes.
int recordShouldWrite(uint32_t frame);

// One frame of the timeline without drawing: sections start and stop as in renderFrame, every
// active section whose state outlives a frame runs its step, then the clock advances.
void timelineStepFrame();
