// Playback control and input: events, key states and the play state.
#pragma once

#include <SDL/SDL.h>
#include <stdint.h>

enum PlayStateBits { PLAY_PAUSED = 1, PLAY_REWIND = 2, PLAY_FAST_FORWARD = 4 };

extern uint8_t playState;          // 0 playing; else held, a combination of PlayStateBits
extern int32_t keyState[SDLK_LAST]; // 1 while the key is held

// Dispatches one event from SDL_PollEvent.
void handleEvent(const SDL_Event* event);

void pausePlayback();
void resumePlayback();
void startRewind();
void startFastForward();
void restartDemo();

// Label of the play state for the overlay: "play", "paused - RW" ...
const char* playStateLabel();
