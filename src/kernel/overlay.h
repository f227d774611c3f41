// The debug overlays drawn over the finished frame: the fps counter and the timing panel.
#pragma once

#include "core/report.h"

// A message shown at the bottom of the window while not empty (live editing's last error).
extern char overlayMessage[REPORT_BUFFER_SIZE];

// Label of the play state for the timing panel: "play", "paused - RW" ...
const char* playStateLabel();

// "fps %.0f" at the top left of the window, in the engine font.
void drawFpsCounter();

// Frame count, demo time and end, sound load and channels, texture memory and play state.
void drawDebugOverlay();

// overlayMessage over a dark band at the bottom of the window, when there is one.
void drawOverlayMessage();
