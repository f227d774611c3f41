// Playback control: pause, rewind, fast-forward and restart, and the main loop's frame step that
// ends, loops or holds the demo at its end.
#include "kernel/playback.h"

#include "core/config.h"
#include "core/state.h"
#include "kernel/sync_trace.h"
#include "kernel/timeline.h"
#include "platform/sound.h"
#include "resources/random.h"

// Setting the whole state drops any rewind or fast-forward along with resuming the pause.
void pausePlayback() {
    playState = PLAY_PAUSED;
    if (config.sound) soundPauseAll();
}

void resumePlayback() {
    // This does nothing when already playing. Otherwise the queue is rebuilt because demo time may
    // have been moved while held.
    if (!playState) return;
    playState = 0;
    requeueSections();
    if (config.sound) soundResumeAll();
}

void startRewind() {
    // The pause bit is kept and any other mode is replaced, so rewind and fast-forward never both
    // stay set.
    playState = (uint8_t)((playState & PLAY_PAUSED) | PLAY_REWIND);
    if (config.sound) soundPauseAll();
}

void startFastForward() {
    playState = (uint8_t)((playState & PLAY_PAUSED) | PLAY_FAST_FORWARD);
    if (config.sound) soundPauseAll();
}

void restartDemo() {
    playState = 0;
    if (config.sound) {
        soundClose();
        soundInit();
    }
    // The clock is reset and the random sequence replayed before the sections are requeued, and
    // the clock starts last.
    resetClock();
    randomReplay();
    requeueSections();
    startClock();
}

void stepFrame() {
    // A demo_end of 0 or less turns the end test off.
    if (config.demo_end > 0.0f && demoClock.demoTime > config.demo_end) {
        if (config.loop) {
            restartDemo();
        } else if (config.debug) {
            demoClock.demoTime = config.demo_end;
            pausePlayback();
        } else {
            engine.quitRequested = 1;
            return;
        }
    }

    // While held, time is moved by hand at ten times the frame time, 0.2 s a frame for a 0.02 s
    // frame. Reaching the start or end pauses there, and the sections are requeued because time
    // jumped.
    if (playState) {
        renderFrame();
        advanceClockHeld();
        if (playState & PLAY_REWIND) {
            demoClock.demoTime -= demoClock.frameTime * 10.0f;
            if (demoClock.demoTime < config.demo_start) {
                demoClock.demoTime = config.demo_start;
                pausePlayback();
            }
        } else if (playState & PLAY_FAST_FORWARD) {
            demoClock.demoTime += demoClock.frameTime * 10.0f;
            if (config.demo_end > 0.0f && demoClock.demoTime > config.demo_end) {
                demoClock.demoTime = config.demo_end;
                pausePlayback();
            }
        }
        requeueSections();
    } else {
        renderFrame();
        advanceClock();
    }
    syncTraceFrame();

    if (config.sound) soundUpdate();
}
