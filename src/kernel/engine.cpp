// Start-up, the event-or-frame main loop and shutdown.
#include "kernel/engine.h"

#include <SDL/SDL.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/config.h"
#include "core/report.h"
#include "core/section.h"
#include "kernel/check.h"
#include "kernel/describe.h"
#include "kernel/input.h"
#include "kernel/live.h"
#include "kernel/loading.h"
#include "kernel/playback.h"
#include "kernel/record_range.h"
#include "kernel/script.h"
#include "kernel/timeline.h"
#include "platform/capture.h"
#include "platform/dialog.h"
#include "platform/msgbox.h"
#include "platform/sound.h"
#include "platform/video.h"
#include "resources/font.h"
#include "resources/frame.h"
#include "resources/random.h"

static const char ENGINE_RULE[] = "============================================================\n";

// The directory part of argv[0], split at its last '/' or '\'.
static const char* engineExecutableDirectory(const char* argv0) {
    const char* slash = strrchr(argv0, '/');
    const char* backslash = strrchr(argv0, '\\');
    const char* cut = slash > backslash ? slash : backslash;
    if (!cut) return ".";
    if (cut == argv0) return "/";
    return strndup(argv0, (size_t)(cut - argv0));
}

static const char ENGINE_USAGE[] =
    "Usage: orvanel [--batch] [--live] [--start SECONDS] [--frames FIRST-LAST] [--record-raw FILE] [DIR]\n"
    "       orvanel --describe [DIR]\n"
    "       orvanel --check [DIR]\n"
    "Plays the demo in the data directory DIR: every .kvs script under it is read, and what\n"
    "the scripts name is loaded from it. Without DIR, the directory that holds the executable.\n"
    "\n"
    "  --batch    no message box and no configuration dialog: errors and the benchmark score\n"
    "             go to standard error only (for scripts, tests and headless capture)\n"
    "  --live     live editing: the data directory is watched while the demo plays; a changed\n"
    "             spline or picture is read again at once, a changed script, model or object\n"
    "             layer script loads the demo again at the same demo time; a change that does\n"
    "             not read is a warning and the last good version plays on\n"
    "  --describe print the demo as the engine reads it, one JSON document on standard output\n"
    "             (configuration, frames a recording writes, every section with its script\n"
    "             file and line), and exit without opening a window\n"
    "  --start SECONDS\n"
    "             start playing at this demo time (instead of demo_start)\n"
    "  --check    read every script and load every section of the whole demo, whatever the\n"
    "             played span, without playing it; every error (with its script file and line)\n"
    "             and then every warning go to standard error, a one-line summary to standard\n"
    "             output; exit code 1 when there was an error, else 0\n"
    "  --frames FIRST-LAST\n"
    "             with record 1: write only the frames FIRST to LAST of the recording, under\n"
    "             the numbers a full recording gives them, each one identical to its frame\n"
    "             there; the frames before FIRST are run first without being written.\n"
    "             Several ranges going up, separated by commas (0-99,200-299), are recorded\n"
    "             in turn by one run; with - the ranges are read from standard input, one\n"
    "             a line, each when the one before is done\n"
    "  --record-raw FILE\n"
    "             record (as record 1 does) but write each frame to FILE as raw rgb24 pixels,\n"
    "             top row first, instead of TGA files; - is standard output (the traces meant\n"
    "             for it go to standard error), FILE may be a pipe an encoder reads; a named\n"
    "             pipe is opened anew for each range of --frames, so that each range has its\n"
    "             own reader\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Exit code 0 when the demo ends, on Escape or when the window is closed; 1 on any error,\n"
    "with the message on standard error as \"Error: TEXT\".\n"
    "\n"
    "How to make a demo: README.md, and docs/sections.md for every section type, in the\n"
    "source tree (" ORVANEL_SOURCE_DIR ").\n";

// --help and --version answer and end the process before anything starts.
static void engineAnswerAndExit(const char* text) {
    fputs(text, stdout);
    fflush(stdout);
    exit(0);
}

// --help and --version are answered before the start-up trace begins.
static void engineAnswerQuestions(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) engineAnswerAndExit(ENGINE_USAGE);
        if (strcmp(argv[i], "--version") == 0) engineAnswerAndExit("orvanel " ORVANEL_VERSION "\n");
    }
}

// The value of --start: a finite number of seconds, not negative, and nothing after it.
static float engineStartTime(const char* text) {
    char* end = nullptr;
    float value = text ? strtof(text, &end) : 0.0f;
    if (!text || end == text || *end != '\0' || !(value >= 0.0f) || value > 1e9f)
        fatalError("--start needs a number of seconds, 0 or more (got '%s')", text ? text : "");
    return value;
}

void parseArguments(int argc, char** argv) {
    engine.argc = argc;
    engine.argv = argv;
    engine.dataDirectory = nullptr;
    engineAnswerQuestions(argc, argv);
    // --batch first, so that an error among the arguments already knows it; --describe is read by
    // tools, which want the error on standard error and no box
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--batch") == 0 || strcmp(argv[i], "--describe") == 0) engine.batch = 1;
    for (int i = 1; i < argc; i++) {
        // a single dash starts a switch too ("-h"); a directory that begins with one is named "./-x"
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            if (strcmp(argv[i], "--live") == 0) {
                engine.live = 1;
            } else if (strcmp(argv[i], "--check") == 0) {
                // a check reports on standard error and never waits for a person
                engine.check = 1;
                engine.batch = 1;
            } else if (strcmp(argv[i], "--start") == 0) {
                engine.startGiven = 1;
                engine.startTime = engineStartTime(i + 1 < argc ? argv[++i] : nullptr);
            } else if (strcmp(argv[i], "--describe") == 0) {
                engine.describe = 1;
            } else if (strcmp(argv[i], "--frames") == 0) {
                // a range of a recording; checked against the demo once the scripts are read
                recordRangeParse(i + 1 < argc ? argv[++i] : nullptr);
            } else if (strcmp(argv[i], "--record-raw") == 0) {
                // opened now, before the data directory is entered: a relative name is the caller's
                if (i + 1 >= argc || argv[i + 1][0] == '\0')
                    fatalError("--record-raw needs a file name, or - for standard output");
                engine.recordRaw = argv[++i];
                captureOpenRaw(engine.recordRaw);
            } else if (strcmp(argv[i], "--batch") != 0) {
                fatalError("Unknown switch '%s' (orvanel --help lists the switches)", argv[i]);
            }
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
    // Going on in the start directory would play whatever scripts lie there.
    if (chdir(engine.dataDirectory) != 0)
        fatalError("Cannot enter data directory '%s': %s", engine.dataDirectory, strerror(errno));
    if (engine.live) liveReadScripts();
    else scanScriptDirectory(".");
    checkDemoSpan();
    if (engine.startGiven) config.demo_start = engine.startTime;
    if (engine.recordRaw) config.record = 1;
    if (recordRange.limited && engine.live) fatalError("--frames records a range: it cannot be used with --live");
    recordRangeCheck();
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
    if (engine.live) {
        liveLoadDemoFirst();
    } else {
        loadDemo();
        // the numbers drawn in loading are spent once; a restart draws on from here
        randomMarkReplayPoint();
        fontInit(&engineFont, fontEngineCharset, 16, 16, "data/fonts/font.tga");
    }
    startClock();
}

void mainLoop() {
    if (config.debug) traceDebug("\n%smain demo loop!\n\n%s", ENGINE_RULE, ENGINE_RULE);
    while (!engine.quitRequested) {
        // live editing: one branch here, and nothing is watched without --live
        if (engine.live) livePoll();
        SDL_Event event;
        if (SDL_PollEvent(&event)) handleEvent(&event);
        else if (engine.live) liveStepFrame();
        else stepFrame();
    }
}

// The ranges of a recording in turn, on the demo loaded once: each one's warm-up goes on from where
// the run stands, then its frames and its report. A quit (Escape, the window closed) ends the run.
static void engineRecordRanges() {
    while (recordRangeNext()) {
        recordRangeWarmUp();
        mainLoop();
        if (!recordRangeDone()) return;
        // a named pipe's reader sees the end of the range's frames before the report says it is done
        captureEndRawRange();
        recordRangeReport();
        engine.quitRequested = 0;
    }
}

int engineMain(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    SDL_Init(SDL_INIT_NOPARACHUTE);
    atexit(SDL_Quit);

    engineAnswerQuestions(argc, argv);
    // a check prints its own report and none of the start-up trace
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--check") == 0) reportQuietTrace(1);
    traceKernel("Starting up...\n");
    parseArguments(argc, argv);
    traceKernel("Got arguments\n");
    if (engine.check) return checkDemo();
    initKernel();
    traceKernel("Scripts Loaded.\n");
    if (engine.describe) {
        describeDemo();
        return 0;
    }
    runConfigDialog();
    traceKernel("Config Dialog executed.\n");
    initEngine();
    if (recordRange.limited) engineRecordRanges();
    else mainLoop();
    shutdownEngine();
    return 0;
}
