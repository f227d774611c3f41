// The shared records of core/state.h.
#include "core/state.h"

Engine engine = {};
DemoClock demoClock = {};
uint8_t playState = 0;
int32_t keyState[SDLK_LAST] = {};
