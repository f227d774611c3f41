// The debug overlays drawn over the finished frame: the fps counter and the timing panel.
#pragma once

// "fps %.0f" at the top left of the window, in the engine font.
void drawFpsCounter();

// Frame count, demo time and end, sound load and channels, texture memory and play state.
void drawDebugOverlay();
