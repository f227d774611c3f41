// Live editing: watching the data directory, reading changed splines and pictures in place, and
// loading the demo again in the same process and window when a script or model changes.
#include "kernel/live.h"

#include <SDL/SDL.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "core/config.h"
#include "core/report.h"
#include "core/section.h"
#include "core/text.h"
#include "kernel/overlay.h"
#include "kernel/playback.h"
#include "kernel/recover.h"
#include "kernel/shutdown.h"
#include "kernel/loading.h"
#include "kernel/script.h"
#include "kernel/timeline.h"
#include "platform/file.h"
#include "platform/sound.h"
#include "platform/watch.h"
#include "resources/font.h"
#include "resources/frame.h"
#include "resources/random.h"
#include "resources/spline.h"
#include "resources/texture.h"
#include "scene/scene.h"
#include "sections/sections.h"

#define LIVE_MAX_SLOTS 64  // texture slots one picture may fill (2D and ramp, several sizes)

// Written by this file only.
static struct {
    int watching;
    int broken;                             // nothing loaded: a black screen until the next change
} live = {};

static WatchChanges liveChanges;  // too large for the stack of the main loop's callers

// ---------------------------------------------------------------------------------------------
// Errors as warnings

// One warning on standard error and the same text on screen.
static void liveReport(const char* text) {
    logWarning("%s", text);
    snprintf(overlayMessage, sizeof overlayMessage, "%s", text);
}

// ---------------------------------------------------------------------------------------------
// What a change means

static int liveHasExtension(const char* path, const char* const* extensions, int count) {
    const char* dot = strrchr(path, '.');
    if (!dot || strchr(dot, '/')) return 0;
    for (int i = 0; i < count; i++)
        if (strcasecmp(dot, extensions[i]) == 0) return 1;
    return 0;
}

int liveKindByName(const char* path) {
    static const char* const reloads[] = {".kvs", ".3ds", ".lwo"};
    static const char* const pictures[] = {".tga", ".bmp", ".jpg", ".jpeg", ".png"};
    if (liveHasExtension(path, reloads, 3)) return LIVE_RELOAD;
    if (liveHasExtension(path, pictures, 5)) return LIVE_PICTURE;
    return LIVE_IGNORE;
}

static int liveSectionsNameSpline(const char* path) {
    for (const Section* s = allSections; s; s = s->next)
        for (int i = 0; i < s->splineCount; i++)
            if (sameFileName(s->splineFiles[i], path)) return 1;
    return 0;
}

static int liveSectionsNameString(const char* path) {
    for (const Section* s = allSections; s; s = s->next)
        for (int i = 0; i < s->stringCount; i++)
            if (sameFileName(s->strings[i], path)) return 1;
    return 0;
}

int liveKindOf(const char* path, int removed) {
    static const char* const scripts[] = {".kvs"};
    static const char* const archives[] = {".dat", ".zip"};
    if (liveHasExtension(path, scripts, 1)) return LIVE_RELOAD;
    if (removed || liveHasExtension(path, archives, 2)) return LIVE_IGNORE;
    if (liveSectionsNameSpline(path)) return LIVE_SPLINE;
    int slot;
    if (textureFindAll(path, &slot, 1)) return LIVE_PICTURE;
    int byName = liveKindByName(path);
    if (byName == LIVE_RELOAD || liveSectionsNameString(path)) return LIVE_RELOAD;
    return LIVE_IGNORE;
}

// ---------------------------------------------------------------------------------------------
// Splines and pictures in place

static struct {
    const char* path;
    Spline* fresh;
} liveSpline = {};

static void liveReadSpline() {
    liveSpline.fresh = splineLoad(liveSpline.path);
}

// Every section spreads the keys over its own duration; a duration the new key count does not
// fit is an error before anything changes.
static void liveCheckSplineDurations() {
    for (const Section* s = allSections; s; s = s->next)
        for (int i = 0; i < s->splineCount; i++)
            if (s->splines[i] && sameFileName(s->splineFiles[i], liveSpline.path))
                splineSetDuration(liveSpline.fresh, s->splineDurations[i], s->splineFiles[i]);
}

// 1 when the new keys are in place, 0 when the file did not read (reported), -1 when its channel
// count changed: the sections check channels while loading, so the demo is loaded again.
static int liveReloadSpline(const char* path) {
    liveSpline.path = path;
    liveSpline.fresh = nullptr;
    if (!recoverTry(liveReadSpline)) {
        // the reader's messages name the file and the line
        liveReport(recoverFailure);
        return 0;
    }
    if (!recoverTry(liveCheckSplineDurations)) {
        splineFree(liveSpline.fresh);
        liveReport(recoverFailure);
        return 0;
    }
    for (const Section* s = allSections; s; s = s->next)
        for (int i = 0; i < s->splineCount; i++)
            if (s->splines[i] && sameFileName(s->splineFiles[i], path) &&
                s->splines[i]->channelCount != liveSpline.fresh->channelCount) {
                splineFree(liveSpline.fresh);
                return -1;
            }
    for (Section* s = allSections; s; s = s->next) {
        for (int i = 0; i < s->splineCount; i++) {
            if (!s->splines[i] || !sameFileName(s->splineFiles[i], path)) continue;
            splineReplaceKeys(s->splines[i], liveSpline.fresh);
            splineSetDuration(s->splines[i], s->splineDurations[i], s->splineFiles[i]);
        }
    }
    splineFree(liveSpline.fresh);
    if (config.debug) traceDebug("live: spline '%s' read again\n", path);
    return 1;
}

static struct {
    int slot;
    int done;
    char reason[REPORT_BUFFER_SIZE];
} livePicture = {};

static void liveReloadSlot() {
    livePicture.done = textureReload(livePicture.slot, livePicture.reason, sizeof livePicture.reason);
}

// 1 when every slot of the picture holds the new one, 0 when it did not read (reported).
static int liveReloadPicture(const char* path) {
    int slots[LIVE_MAX_SLOTS];
    int count = textureFindAll(path, slots, LIVE_MAX_SLOTS);
    for (int i = 0; i < count; i++) {
        livePicture.slot = slots[i];
        livePicture.done = 0;
        if (!recoverTry(liveReloadSlot)) {
            liveReport(recoverFailure);
            return 0;
        }
        if (!livePicture.done) {
            liveReport(livePicture.reason);
            return 0;
        }
    }
    if (config.debug) traceDebug("live: picture '%s' read again\n", path);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Loading the demo again

static Section* liveEnding;

static void liveEndSection() {
    sectionRun(liveEnding, &SectionType::end);
}

// Ends the running sections and releases what loading made: textures (with the render targets and
// the font), scenes, splines and music streams. The section records stay, ready to load again.
static void liveUnloadDemo() {
    for (Section* s = activeList; s;) {
        Section* next = s->nextActive;
        liveEnding = s;
        if (!recoverTry(liveEndSection)) logWarning("%s", recoverFailure);
        s = next;
    }
    readyQueue = activeList = nullptr;
    for (Section* s = allSections; s; s = s->next) {
        if (s->type == SECTION_SOUND && config.sound) {
            currentSection = s;
            soundSectionRelease();
        }
        for (int i = 0; i < s->splineCount; i++) {
            splineFree(s->splines[i]);
            s->splines[i] = nullptr;
        }
        // a type's record may hold pointers into what is released here; it is not used again
        s->vars = nullptr;
        s->nextReady = s->prevReady = s->nextActive = s->prevActive = nullptr;
        s->runTime = 0.0f;
    }
    sceneCacheReset();
    textureReleaseAll();
    renderTexture = renderTexture2 = -1;
}

static void liveLoadFont() {
    fontInit(&engineFont, fontEngineCharset, 16, 16, "data/fonts/font.tga");
}

// The steps of start-up after the window opened, for the sections in allSections.
static void liveLoadDemo() {
    setupRenderTargets();
    randomSeed(0, 0);
    loadDemo();
    randomMarkReplayPoint();
    liveLoadFont();
}

// Nothing is loaded: the font alone comes back, so that the message can be read.
static void liveBreak() {
    liveUnloadDemo();
    live.broken = 1;
    if (!recoverTry(liveLoadFont)) engineFont.cellSize = 0.0f;
}

static void liveParseScripts() {
    scanScriptDirectory(".");
    checkDemoSpan();
}

// The variables a running engine cannot take from a changed script: the window and the sound
// output stay as they were opened.
static void liveKeepRunningSettings(const Config* running) {
    Config parsed = config;
    config = *running;
    config.demo_name = parsed.demo_name;
    config.fps = parsed.fps;
    config.timing = parsed.timing;
    config.debug = parsed.debug;
    config.record = parsed.record;
    config.record_fps = parsed.record_fps;
    config.compress_tga = parsed.compress_tga;
    config.loop = parsed.loop;
    config.bpm = parsed.bpm;
    config.bench = parsed.bench;
    config.demo_start = engine.startGiven ? engine.startTime : parsed.demo_start;
    config.demo_end = parsed.demo_end;
    config.texture_detail = parsed.texture_detail;
    config.sound_offset = parsed.sound_offset;  // the trace file stays the one opened at start
}

// Playback goes on from `time`, paused or not, the music seeked there by the sound section's start.
static void liveResume(float time, int paused) {
    demoClock.demoTime = time;
    playState = 0;
    requeueSections();
    if (paused) pausePlayback();
    startClock();
    live.broken = 0;
}

// Reads every script again into a new section list; a script that does not read leaves the
// running demo untouched. A demo that then fails to load gives way to the version before it, and
// when even that fails the screen stays black until the next change.
static void liveReloadDemo() {
    const Uint32 began = SDL_GetTicks();
    const float time = demoClock.demoTime;
    const int paused = (playState & PLAY_PAUSED) != 0;
    Section* previous = allSections;
    const Config previousConfig = config;

    allSections = nullptr;
    setKernelDefaults();
    if (!recoverTry(liveParseScripts)) {
        allSections = previous;
        config = previousConfig;
        liveReport(recoverFailure);
        return;
    }
    liveKeepRunningSettings(&previousConfig);
    Section* fresh = allSections;
    const Config freshConfig = config;

    allSections = previous;
    config = previousConfig;
    liveUnloadDemo();
    allSections = fresh;
    config = freshConfig;
    if (recoverTry(liveLoadDemo)) {
        overlayMessage[0] = '\0';
        liveResume(time, paused);
        if (config.debug) traceDebug("live: demo loaded again in %u ms\n", (unsigned)(SDL_GetTicks() - began));
        return;
    }
    liveReport(recoverFailure);
    liveUnloadDemo();
    allSections = previous;
    config = previousConfig;
    if (recoverTry(liveLoadDemo)) {
        liveResume(time, paused);
        return;
    }
    logWarning("%s", recoverFailure);
    liveBreak();
}

// ---------------------------------------------------------------------------------------------
// The main loop's calls

void liveReadScripts() {
    reportSetFatalHook(recoverFatal);
    live.watching = watchStart(".");
    if (recoverTry(liveParseScripts)) return;
    // nothing to show yet: the window opens on the message, and the next change is read again
    liveReport(recoverFailure);
    allSections = nullptr;
    live.broken = 1;
}

static void liveLoadFirst() {
    loadDemo();
    randomMarkReplayPoint();
    liveLoadFont();
}

void liveLoadDemoFirst() {
    if (!live.broken && recoverTry(liveLoadFirst)) return;
    if (!live.broken) liveReport(recoverFailure);
    liveBreak();
}

void livePoll() {
    if (!live.watching || (!watchPoll(&liveChanges) && !liveChanges.overflow)) return;
    int reload = liveChanges.overflow || live.broken;
    for (int i = 0; i < liveChanges.count && !reload; i++)
        reload = liveKindOf(liveChanges.paths[i], liveChanges.removed[i]) == LIVE_RELOAD;
    if (reload) {
        liveReloadDemo();
        return;
    }
    int changed = 0, good = 1;
    for (int i = 0; i < liveChanges.count; i++) {
        const char* path = liveChanges.paths[i];
        int done = 0;
        switch (liveKindOf(path, liveChanges.removed[i])) {
        case LIVE_SPLINE: done = liveReloadSpline(path); break;
        case LIVE_PICTURE: done = liveReloadPicture(path); break;
        default: continue;
        }
        if (done < 0) {
            liveReloadDemo();
            return;
        }
        changed = 1;
        good = good && done;
    }
    if (changed && good) overlayMessage[0] = '\0';
}

void liveStepFrame() {
    if (!live.broken) {
        if (recoverTry(stepFrame)) return;
        liveReport(recoverFailure);
        liveBreak();
    }
    // the render targets are released too: the whole window is cleared by hand
    frameToWindow();
    frameViewport(0, 0, config.gl_width, config.gl_height);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawOverlayMessage();
    swapFrame();
    SDL_Delay(10);  // nothing moves: no need to draw as fast as the machine can
}

// ---------------------------------------------------------------------------------------------
// The message on screen

// Breaks the text into lines of at most `columns` characters, at most FONT_TEXT_SIZE - 1 in all.

