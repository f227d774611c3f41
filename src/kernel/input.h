// Playback control and input: events, key states and the play state.
#pragma once

#include <SDL/SDL.h>
#include <stdint.h>

#include "core/state.h"

// Dispatches one event from SDL_PollEvent.
void handleEvent(const SDL_Event* event);

