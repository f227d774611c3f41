// Playback control: the keyboard, the window's close request and the play state.
#include "kernel/input.h"

#include <stdio.h>

#include "core/config.h"
#include "core/report.h"
#include "kernel/engine.h"
#include "kernel/timeline.h"
#include "platform/capture.h"
#include "platform/sound.h"
#include "resources/random.h"

void pausePlayback() {
    playState = PLAY_PAUSED;
    if (config.sound) soundPauseAll();
}

void resumePlayback() {
    if (!playState) return;
    playState = 0;
    requeueSections();
    if (config.sound) soundResumeAll();
}

void startRewind() {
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
    resetClock();
    randomReplay();
    requeueSections();
    startClock();
}

const char* playStateLabel() {
    static const char* const labels[] = {"play", "play - RW", "play - FF", "paused", "paused - RW", "paused - FF"};
    int row = (playState & PLAY_PAUSED) ? 3 : 0;
    if (playState & PLAY_REWIND) row += 1;
    else if (playState & PLAY_FAST_FORWARD) row += 2;
    return labels[row];
}

static void inputDebugKey(SDLKey key) {
    switch (key) {
    case SDLK_f:
        config.fps = !config.fps;
        config.timing = 0;
        break;
    case SDLK_t:
        config.fps = 0;
        config.timing = !config.timing;
        break;
    case SDLK_RETURN:
        traceDebug("%f\n", demoClock.demoTime);
        break;
    case SDLK_SPACE:
        if (playState == 0) pausePlayback();
        else resumePlayback();
        break;
    case SDLK_F1:
        restartDemo();
        break;
    case SDLK_F2:
        startRewind();
        break;
    case SDLK_F3:
        startFastForward();
        break;
    default:
        break;
    }
}

void handleEvent(const SDL_Event* event) {
    switch (event->type) {
    case SDL_KEYDOWN: {
        SDLKey key = event->key.keysym.sym;
        if (key == SDLK_ESCAPE) engine.quitRequested = 1;
        else if (key == SDLK_s) saveScreenshot();
        if (config.debug) inputDebugKey(key);
        if (key >= 0 && key < SDLK_LAST) keyState[key] = 1;
        break;
    }
    case SDL_KEYUP: {
        SDLKey key = event->key.keysym.sym;
        if (key == SDLK_F2 || key == SDLK_F3) {
            if (playState & PLAY_PAUSED) pausePlayback();
            else resumePlayback();
        }
        if (key >= 0 && key < SDLK_LAST) keyState[key] = 0;
        break;
    }
    case SDL_QUIT:
        engine.quitRequested = 1;
        break;
    default:
        break;
    }
}
