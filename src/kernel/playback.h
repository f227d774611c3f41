// Playback control and the main loop's frame step.
#pragma once

void pausePlayback();
void resumePlayback();
void startRewind();
void startFastForward();
void restartDemo();

// One pass of the main loop without a pending event: end test, frame, clock step, sound update.
void stepFrame();
