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

// The number of frames a full recording writes: the demo time starts at demo_start and grows by
// the fixed step of record_fps, in float as the clock adds it, and a frame is written while it is
// not past demo_end. -1 when there is no end (demo_end 0) or the rate gives no usable step.
int recordFrameCount();

// Clock steps while playing and while playback is held. Playing in real time, demo time follows
// the music the sound layer is heard playing, and the system timer when none plays.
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
