// The loading phase and the loading screen drawn by the `loading` section.
#include "kernel/loading.h"

#include <SDL/SDL.h>
#include <math.h>
#include <stdlib.h>

#include "core/config.h"
#include "core/report.h"
#include "core/section.h"
#include "kernel/shutdown.h"
#include "kernel/input.h"
#include "kernel/timeline.h"
#include "platform/video.h"
#include "resources/draw.h"
#include "resources/frame.h"
#include "resources/spline.h"
#include "resources/texture.h"
#include "sections/sections.h"

#define LOADING_PRELOAD_COUNT (SECTION_TYPE_COUNT - 1)
#define LOADING_REFRESH_MS 16         // about one screen refresh: screens drawn faster are never seen
#define LOADING_BATCH_REFRESH_MS 500  // --batch: a window that is seldom watched

// Progress counts of the phase.
struct LoadingProgress {
    int preloadCount;
    int loadCount;
    int done;  // steps done so far: each preload and each section load
};

static LoadingProgress loadingProgress = {};

// What the screen shows now: when it was drawn, and the bar's right edge and the overlay's alpha
// in whole pixels and alpha steps.
struct LoadingShown {
    Uint32 ticks;
    int barPixel;
    int alphaStep;
};

static LoadingShown loadingShown = {};

// The loading section's record: two pictures, the bar and its frame, in unit screen space.
struct LoadingVars {
    int background;
    int overlay;
    float quad[4][2];
    float quadTexCoords[4][2];
    float barColor[4];
    float bar[4];        // left, bottom, right, top
    float barWidth;      // right - left
    float frameColor[4];
    float frame[4];      // left, bottom, right, top
    float lineWidth;     // fraction of gl_width
};

static float loadingFraction() {
    int total = loadingProgress.preloadCount + loadingProgress.loadCount;
    if (loadingProgress.done == 0 || total == 0) return 0.0f;
    return (float)loadingProgress.done / (float)total;
}

void loadingLoad() {
    Section* s = currentSection;
    if (s->paramCount != 17) sectionError("17 params needed");
    if (s->stringCount != 2) sectionError("2 strings needed");
    LoadingVars* v = (LoadingVars*)calloc(1, sizeof(LoadingVars));
    if (!v) sectionError("Out of memory");
    v->background = textureLoad(s->strings[0]);
    textureSetFlags(v->background, TEX_CLAMP);
    textureUpload(v->background);
    v->overlay = textureLoad(s->strings[1]);
    textureSetFlags(v->overlay, TEX_CLAMP);
    textureUpload(v->overlay);

    static const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static const float texCoords[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};  // upright picture
    for (int i = 0; i < 4; i++) {
        v->quad[i][0] = corners[i][0];
        v->quad[i][1] = corners[i][1];
        v->quadTexCoords[i][0] = texCoords[i][0];
        v->quadTexCoords[i][1] = texCoords[i][1];
    }
    for (int i = 0; i < 4; i++) {
        v->barColor[i] = s->params[i];
        v->bar[i] = s->params[4 + i];
        v->frameColor[i] = s->params[8 + i];
        v->frame[i] = s->params[12 + i];
    }
    v->barWidth = s->params[6] - s->params[4];
    v->lineWidth = s->params[16];
    s->vars = v;
}

static void loadingDrawQuad(const LoadingVars* v) {
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; i++) {
        glTexCoord2fv(v->quadTexCoords[i]);
        glVertex2fv(v->quad[i]);
    }
    glEnd();
}

static int loadingBarPixel(const LoadingVars* v, float progress) {
    return (int)floorf((v->bar[0] + progress * v->barWidth) * (float)viewWidth);
}

static int loadingAlphaStep(float progress) {
    return (int)floorf(progress * 255.0f);
}

void loadingExec() {
    const LoadingVars* v = (const LoadingVars*)currentSection->vars;
    const float progress = loadingFraction();
    loadingShown.ticks = SDL_GetTicks();
    loadingShown.barPixel = loadingBarPixel(v, progress);
    loadingShown.alphaStep = loadingAlphaStep(progress);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    orthoPush();

    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    textureBind(v->background);
    loadingDrawQuad(v);
    glColor4f(1.0f, 1.0f, 1.0f, progress);
    textureBind(v->overlay);
    loadingDrawQuad(v);

    glDisable(GL_TEXTURE_2D);
    // a width of zero or less means no frame: GL would refuse it with an error that the next
    // texture upload reports as its own
    const float lineWidth = (float)config.gl_width * v->lineWidth;
    if (lineWidth > 0.0f) {
        glColor4fv(v->frameColor);
        glLineWidth(lineWidth);
        glBegin(GL_LINE_LOOP);
        glVertex2f(v->frame[0], v->frame[1]);
        glVertex2f(v->frame[0], v->frame[3]);
        glVertex2f(v->frame[2], v->frame[3]);
        glVertex2f(v->frame[2], v->frame[1]);
        glEnd();
        glLineWidth(1.0f);
    }

    const float right = v->bar[0] + progress * v->barWidth;
    glColor4fv(v->barColor);
    glBegin(GL_QUADS);
    glVertex2f(v->bar[0], v->bar[1]);
    glVertex2f(v->bar[0], v->bar[3]);
    glVertex2f(right, v->bar[3]);
    glVertex2f(right, v->bar[1]);
    glEnd();

    glEnable(GL_TEXTURE_2D);
    orthoPop();
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    swapFrame();
}

void loadingEnd() {
    LoadingVars* v = (LoadingVars*)currentSection->vars;
    if (!v) return;
    textureDelete(v->background);
    textureDelete(v->overlay);
    free(v);
    currentSection->vars = nullptr;
}

static Uint32 loadingStartTicks = 0;

static float loadingElapsed() {
    return (float)(SDL_GetTicks() - loadingStartTicks) * 0.001f;
}

// One event between loading steps; a quit request ends the process cleanly.
static void loadingPollEvent() {
    SDL_Event event;
    if (SDL_PollEvent(&event)) handleEvent(&event);
    if (engine.quitRequested) {
        shutdownEngine();
        exit(0);
    }
}

// Milliseconds between two loading screens, or 0 for none between the first and the last. Each
// screen is a full-window draw, in software a long one at large sizes: redrawn at every refresh,
// screens were most of a 1080p start. A player's window shows every refresh; a --batch run's is
// seldom watched; a recording's (--frames, --record-raw) never is, its product is the frames.
static Uint32 loadingRefreshMs() {
    if (recordRange.limited || engine.recordRaw) return 0;
    if (engine.batch) return LOADING_BATCH_REFRESH_MS;
    return LOADING_REFRESH_MS;
}

// Most steps load nothing and take no time, and a screen costs milliseconds to draw: a new one
// is drawn only when it would look different and the refresh time has passed since the last,
// and always at the end, so that the full bar is what stays on screen.
static bool loadingScreenDue(const Section* loading) {
    const LoadingVars* v = (const LoadingVars*)loading->vars;
    const float progress = loadingFraction();
    if (loadingProgress.done >= loadingProgress.preloadCount + loadingProgress.loadCount) return true;
    const Uint32 refresh = loadingRefreshMs();
    if (refresh == 0) return false;
    if (loadingBarPixel(v, progress) == loadingShown.barPixel && loadingAlphaStep(progress) == loadingShown.alphaStep)
        return false;
    return SDL_GetTicks() - loadingShown.ticks >= refresh;
}

// Runs a new loading screen with the loading section current, when one is due.
static void loadingShowProgress(Section* loading) {
    if (loadingScreenDue(loading)) sectionRun(loading, &SectionType::exec);
    loadingPollEvent();
}

static const char LOADING_RULE[] = "============================================================\n";

void loadDemo() {
    if (config.debug) {
        traceDebug("\n%sloading: start\n", LOADING_RULE);
        loadingStartTicks = SDL_GetTicks();
    }

    Section* loading = nullptr;
    for (Section* s = allSections; s && !loading; s = s->next)
        if (s->type == SECTION_LOADING) loading = s;
    if (!loading) fatalError("Loading section not found");

    loadingProgress = {};
    sectionRun(loading, &SectionType::preload);
    sectionRun(loading, &SectionType::load);
    sectionRun(loading, &SectionType::init);
    sectionRun(loading, &SectionType::exec);

    readyQueue = nullptr;
    activeList = nullptr;
    if (config.debug) traceDebug("loading: section setup complete, %.2f seconds\n", loadingElapsed());

    for (Section* s = allSections; s; s = s->next) {
        if (!timelineInPlayedSpan(s, config.demo_start)) continue;
        loadingProgress.loadCount++;
        currentSection = s;
        for (int i = 0; i < s->splineCount; i++) {
            sectionCheckFound(s->splineFiles[i], "spline file");
            s->splines[i] = splineLoad(s->splineFiles[i]);
            splineSetDuration(s->splines[i], s->splineDurations[i], s->splineFiles[i]);
        }
        sectionCheckSplineChannels();
    }
    timelineBuildReadyQueue(config.demo_start);

    loadingProgress.preloadCount = LOADING_PRELOAD_COUNT;
    if (config.debug) {
        traceDebug("loading: build ready queue, %.2f seconds\n", loadingElapsed());
        traceDebug("loading: %d sections to be preloaded\n", loadingProgress.preloadCount);
    }

    for (int type = 1; type < SECTION_TYPE_COUNT; type++) {
        currentSection = loading;
        sectionTypes[type].preload();
        loadingProgress.done++;
        loadingShowProgress(loading);
    }
    if (config.debug) {
        traceDebug("loading: sections preloaded, %.2f seconds\n", loadingElapsed());
        traceDebug("loading: %d sections to be loaded\n", loadingProgress.loadCount);
    }

    for (Section* s = readyQueue; s; s = s->nextReady) {
        sectionRun(s, &SectionType::load);
        loadingProgress.done++;
        loadingShowProgress(loading);
    }
    if (config.debug) traceDebug("\nloading: sections loaded, %.2f seconds\n", loadingElapsed());

    sectionRun(loading, &SectionType::end);
    // what loads after the sections (the font) is no section's
    currentSection = nullptr;
}
