// Start-up, the event-or-frame main loop and shutdown.
#include "kernel/engine.h"

#include <SDL/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/config.h"
#include "core/report.h"
#include "core/section.h"
#include "kernel/input.h"
#include "kernel/loading.h"
#include "kernel/script.h"
#include "kernel/timeline.h"
#include "platform/dialog.h"
#include "platform/msgbox.h"
#include "platform/sound.h"
#include "platform/video.h"
#include "resources/font.h"
#include "resources/frame.h"
#include "resources/random.h"

static const char ENGINE_RULE[] = "============================================================\n";

// The fatal path's last step once the kernel runs: close what is open and show the error.
static void engineFatal(const char* message) {
    shutdownEngine();
    showMessageBox("Error", message, MESSAGE_ICON_ERROR);
}

// Registered before main, so that every program built with the kernel (the engine, its probes and
// tests) ends a fatal error the same way from its first line on.
static const int engineFatalHookRegistered = (reportSetFatalHook(engineFatal), 1);

// The directory part of argv[0], split at its last '/' or '\'.
static const char* engineExecutableDirectory(const char* argv0) {
    const char* slash = strrchr(argv0, '/');
    const char* backslash = strrchr(argv0, '\\');
    const char* cut = slash > backslash ? slash : backslash;
    if (!cut) return ".";
    if (cut == argv0) return "/";
    return strndup(argv0, (size_t)(cut - argv0));
}

void parseArguments(int argc, char** argv) {
    engine.argc = argc;
    engine.argv = argv;
    engine.dataDirectory = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--", 2) == 0) {
            if (strcmp(argv[i], "--batch") == 0) engine.batch = 1;
            else fatalError("Unknown switch '%s' (known: --batch)", argv[i]);
        } else if (!engine.dataDirectory) {
            engine.dataDirectory = argv[i];
        }
    }
    if (!engine.dataDirectory) engine.dataDirectory = argc > 0 ? engineExecutableDirectory(argv[0]) : ".";
}

void initKernel() {
    setKernelDefaults();
    allSections = nullptr;
    traceKernel("dkernel: variables inited.\n");
    setVideoDefaults();
    traceKernel("OpenGL environment created.\n");
    // A directory that cannot be entered is ignored: the scan then works in the start directory.
    int entered = chdir(engine.dataDirectory);
    (void)entered;
    scanScriptDirectory(".");
    traceKernel("Scripts loaded\n");
}

void runConfigDialog() {
    if (!config.config_dialog || engine.batch) return;
    showConfigDialog();
}

void initEngine() {
    initVideo();
    setupRenderTargets();
    if (config.sound) {
        soundInit();
        engine.soundStarted = 1;
    }
    resetClock();
    loadDemo();
    // the numbers drawn in loading are spent once; a restart draws on from here
    randomMarkReplayPoint();
    fontInit(&engineFont, fontEngineCharset, 16, 16, "data/fonts/font.tga");
    startClock();
}

void mainLoop() {
    if (config.debug) traceDebug("\n%smain demo loop!\n\n%s", ENGINE_RULE, ENGINE_RULE);
    while (!engine.quitRequested) {
        SDL_Event event;
        if (SDL_PollEvent(&event)) handleEvent(&event);
        else stepFrame();
    }
}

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

int engineMain(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    SDL_Init(SDL_INIT_NOPARACHUTE);
    atexit(SDL_Quit);

    traceKernel("Starting up...\n");
    parseArguments(argc, argv);
    traceKernel("Got arguments\n");
    initKernel();
    traceKernel("Scripts Loaded.\n");
    runConfigDialog();
    traceKernel("Config Dialog executed.\n");
    initEngine();
    mainLoop();
    shutdownEngine();
    return 0;
}
