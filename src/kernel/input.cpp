// Playback control: the keyboard, the window's close request and the play state.
#include "kernel/input.h"

#include <stdio.h>

#include "core/config.h"
#include "core/report.h"
#include "kernel/engine.h"
#include "kernel/playback.h"
#include "kernel/timeline.h"
#include "platform/capture.h"
#include "platform/sound.h"
#include "resources/random.h"

// Debug-only keys: f and t each toggle their display and turn the other off, so at most one of fps
// and timing is on.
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
        // Space pauses only from playState 0; any other state, paused or seeking, resumes.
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

// Escape and a window close set quitRequested, which mainLoop and the loading phase's poll check
// after this call.
void handleEvent(const SDL_Event* event) {
    switch (event->type) {
    case SDL_KEYDOWN: {
        SDLKey key = event->key.keysym.sym;
        if (key == SDLK_ESCAPE) engine.quitRequested = 1;
        else if (key == SDLK_s) saveScreenshot();
        if (config.debug) inputDebugKey(key);
        // Keeps the keyState index within 0 to SDLK_LAST - 1.
        if (key >= 0 && key < SDLK_LAST) keyState[key] = 1;
        break;
    }
    case SDL_KEYUP: {
        SDLKey key = event->key.keysym.sym;
        // Releasing F2 or F3 ends the rewind or fast-forward: playback stays paused when the
        // PLAY_PAUSED bit is set, otherwise it resumes.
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
