// The end of the program: closing sound and video, the benchmark score, and the fatal path's last
// step, which every floor below reaches through the reporting hook.
#include "kernel/shutdown.h"

#include <SDL/SDL.h>
#include <stdio.h>

#include "core/config.h"
#include "core/report.h"
#include "core/state.h"
#include "platform/msgbox.h"
#include "platform/sound.h"
#include "platform/video.h"

// The fatal path's last step once the kernel runs: close what is open and show the error.
void engineFatal(const char* message) {
    shutdownEngine();
    showMessageBox("Error", message, MESSAGE_ICON_ERROR);
}

// Registered before main, so that every program built with the kernel (the engine, its probes and
// tests) ends a fatal error the same way from its first line on.
static const int engineFatalHookRegistered = (reportSetFatalHook(engineFatal), 1);

void shutdownEngine() {
    static int shuttingDown = 0;
    if (shuttingDown) return;  // a fatal error raised while shutting down must not loop
    shuttingDown = 1;
    if (config.sound && engine.soundStarted) soundClose();
    engine.soundStarted = 0;
    if (engine.videoStarted) closeVideo();
    engine.videoStarted = 0;
    if (config.bench && demoClock.demoTime > 0.0f) {
        float score = (float)demoClock.frameCount / demoClock.demoTime * 10000.0f / 60.0f;
        char text[64];
        snprintf(text, sizeof text, "Score: %.2f", score);
        showMessageBox("Benchmark", text, MESSAGE_ICON_INFORMATION);
    }
    SDL_Quit();
    shuttingDown = 0;
}
