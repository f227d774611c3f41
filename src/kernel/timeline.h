// The timeline and the clock: which sections start, run and stop in each frame.
#pragma once

#include "core/state.h"
#include "platform/sound.h"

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
extern int timelineMusicKeepsTime;         // the last real-time clock step followed the music
extern SoundClockReading timelineMusic;     // what the music clock read at that step

// Demo time to demo_start, counters to zero, quitRequested cleared, random generator reseeded.
void resetClock();

// Takes the real-time reference of the frame clock now.
void startClock();

// Starts and stops sections for demoTime and draws one frame.
void renderFrame();

// Clock steps while playing and while playback is held. Playing in real time, demo time follows
// the music the sound layer is heard playing, and the system timer when none plays.
void advanceClock();
void advanceClockHeld();

// Accounts one frame of length dt in the fps window.
void updateFps(float dt);

// True when the section takes part in playback at `time`.
int timelineInPlayedSpan(const Section* section, float time);

// Makes the ready queue anew: every section in the played span at `time`, in ascending start
// time, sections of equal start in script order.
void timelineBuildReadyQueue(float time);

// Ends every active section and rebuilds the ready queue for demoTime.
void requeueSections();

// ---------------------------------------------------------------------------------------------
// The recording's fixed step, and the frames a recording writes

// The most frames a recording numbers: the eight digits of "video/%08u.tga".
#define RECORD_MAX_FRAMES 100000000

// The frame step a recording gives the sections (frameTime): 1 / record_fps in floats.
float recordStep();

// The demo time of recorded frame n: demo_start + n / record_fps worked out in double and rounded
// to a float once, exactly as the clock does, so frame n of any run sees the same bits.
float recordFrameTime(int n);

// The first frame whose time (recordFrameTime) is at or past `time`; RECORD_MAX_FRAMES + 1 when
// no numbered frame is.
int recordFirstFrameAtOrAfter(float time);

// The number of frames a full recording writes: frame n is drawn while its demo time is not past
// demo_end. -1 when the recording has no end: demo_end 0, or more than RECORD_MAX_FRAMES frames.
// With loop 1 the frames of later passes reuse these numbers.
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
