// The small records every floor reads: the engine's flags, the demo clock and the key states.
// Each is written by the kernel only; the lower floors read them.
#pragma once

#include <SDL/SDL.h>
#include <stdint.h>

// Kernel state; written by parseArguments, the input handler and the timeline.
struct Engine {
    const char* dataDirectory;  // the demo's directory, entered at start-up
    int argc;                   // the command line, kept unchanged
    char** argv;
    int batch;                  // --batch: no dialog and no message boxes
    int live;                   // --live: watch the data directory and load changes while playing
    int check;                  // --check: read and load the whole demo, report every error, play nothing
    int startGiven;             // --start SECONDS: play from startTime instead of demo_start
    int describe;               // --describe: print the demo as JSON and exit, no window
    float startTime;
    const char* recordRaw;      // --record-raw FILE: recorded frames as raw rgb24 into FILE ("-": stdout)
    int quitRequested;          // ends the main loop and the loading phase
    int videoStarted;           // what shutdownEngine has to close
    int soundStarted;
};

extern Engine engine;

// Demo time and frame counters; written by the timeline's clock operations only.
struct DemoClock {
    float demoTime;       // seconds; starts at demo_start
    float frameTime;      // length of the last frame step
    float lastRealTime;   // real time of the previous clock step, seconds
    uint32_t frameCount;  // frames stepped since the last reset, held frames included
    int fpsFrames;        // frames in the current measuring window
    float fpsWindowTime;  // time accumulated in the current measuring window
    float fpsRate;        // frames per second over the last completed window
};

extern DemoClock demoClock;

enum PlayStateBits { PLAY_PAUSED = 1, PLAY_REWIND = 2, PLAY_FAST_FORWARD = 4 };

// Written by the input handler only.
extern uint8_t playState;           // 0 playing; else held, a combination of PlayStateBits
extern int32_t keyState[SDLK_LAST]; // 1 while the key is held
