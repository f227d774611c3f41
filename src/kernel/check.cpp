// The whole-demo check: every script read and every section loaded with the fatal path caught,
// as live editing catches it, so that one error does not hide the next.
#include "kernel/check.h"

#include <GL/gl.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/config.h"
#include "core/report.h"
#include "core/section.h"
#include "core/state.h"
#include "kernel/recover.h"
#include "kernel/script.h"
#include "kernel/shutdown.h"
#include "platform/file.h"
#include "platform/sound.h"
#include "platform/video.h"
#include "resources/font.h"
#include "resources/frame.h"
#include "resources/spline.h"
#include "sections/sections.h"

#define CHECK_MAX_MESSAGES 512  // further messages are counted, not kept

// A list of messages in the order they came.
struct CheckMessages {
    char* texts[CHECK_MAX_MESSAGES];
    int count;    // all of them, kept or not
};

// Written by this file only.
static struct {
    CheckMessages errors;
    CheckMessages warnings;
    int scripts;
    int sections;
} check = {};

static void checkKeep(CheckMessages* list, const char* text) {
    if (list->count < CHECK_MAX_MESSAGES) list->texts[list->count] = strdup(text);
    list->count++;
}

static void checkWarning(const char* message) {
    checkKeep(&check.warnings, message);
}

// ---------------------------------------------------------------------------------------------
// Scripts

static const char* checkScriptPath;
static ScriptFileResult checkScriptResult;  // summed over the scripts

static void checkScriptLineFailed(const char* message) {
    checkKeep(&check.errors, message);
}

static void checkReadScript() {
    loadScriptFileGoingOn(checkScriptPath, checkScriptLineFailed, &checkScriptResult);
}

// Every line of a script is read, also after one that fails; a section with a line that failed
// is left out, since loading what is left of it would only add errors that are not there.
static void checkScript(const char* path) {
    checkScriptPath = path;
    check.scripts++;
    // a file that cannot be opened is one error
    if (!recoverTry(checkReadScript)) checkKeep(&check.errors, recoverFailure);
}

// ---------------------------------------------------------------------------------------------
// Sections

static Section* checkSection;

static void checkPreloadTypes() {
    for (int type = 1; type < SECTION_TYPE_COUNT; type++) {
        currentSection = checkSection;
        sectionTypes[type].preload();
    }
}

// The loading phase's steps for one section: its spline files, then its type's load handler.
static void checkLoadSection() {
    Section* s = checkSection;
    currentSection = s;
    for (int i = 0; i < s->splineCount; i++) {
        sectionCheckFound(s->splineFiles[i], "spline file");
        s->splines[i] = splineLoad(s->splineFiles[i]);
        splineSetDuration(s->splines[i], s->splineDurations[i], s->splineFiles[i]);
    }
    sectionCheckSplineChannels();
    sectionRun(s, &SectionType::load);
}

// An error raised below a section without naming it (a spline file's contents, a driver error)
// is told with the section and its place, like sectionError does.
static void checkSectionFailed(const Section* s) {
    if (strstr(recoverFailure, " (file '")) {
        checkKeep(&check.errors, recoverFailure);
        return;
    }
    char text[REPORT_BUFFER_SIZE + 400];
    snprintf(text, sizeof text, "%s (%d, %f -> %f): %s (file '%s', line %d)", sectionTypes[s->type].name, s->layer,
             s->startTime, s->endTime, recoverFailure, s->scriptFile ? s->scriptFile : "?", s->scriptLine);
    checkKeep(&check.errors, text);
}

static int checkByStart(const void* a, const void* b) {
    const Section* x = *(Section* const*)a;
    const Section* y = *(Section* const*)b;
    if (x->startTime != y->startTime) return x->startTime < y->startTime ? -1 : 1;
    // equal starts: in the order the scripts declare them
    if (x->scriptFile != y->scriptFile) {
        int byFile = strcmp(x->scriptFile ? x->scriptFile : "", y->scriptFile ? y->scriptFile : "");
        if (byFile) return byFile;
    }
    return x->scriptLine - y->scriptLine;
}

// Every section, played or not, in start-time order as the loading phase would take them.
static void checkLoadSections() {
    int count = 0;
    for (Section* s = allSections; s; s = s->next) count++;
    Section** order = (Section**)malloc((size_t)(count ? count : 1) * sizeof(Section*));
    if (!order) fatalError("Out of memory");
    int n = 0;
    Section* loading = nullptr;
    for (Section* s = allSections; s; s = s->next) {
        order[n++] = s;
        if (s->type == SECTION_LOADING) loading = s;
    }
    qsort(order, (size_t)count, sizeof(Section*), checkByStart);
    // a loading section left out for its own error has been reported already
    if (!loading && !checkScriptResult.loadingLeftOut) checkKeep(&check.errors, "Loading section not found");

    checkSection = loading ? loading : (count ? order[0] : nullptr);
    if (checkSection && !recoverTry(checkPreloadTypes)) checkSectionFailed(checkSection);
    for (int i = 0; i < count; i++) {
        checkSection = order[i];
        check.sections++;
        // a GL error left by the section before is not this one's
        while (glGetError() != GL_NO_ERROR) {
        }
        if (!recoverTry(checkLoadSection)) checkSectionFailed(order[i]);
    }
    currentSection = nullptr;
    free(order);
}

static void checkLoadFont() {
    fontInit(&engineFont, fontEngineCharset, 16, 16, "data/fonts/font.tga");
}

// ---------------------------------------------------------------------------------------------
// The report

static void checkPrint(const CheckMessages* list, const char* label) {
    int kept = list->count < CHECK_MAX_MESSAGES ? list->count : CHECK_MAX_MESSAGES;
    for (int i = 0; i < kept; i++) fprintf(stderr, "%s: %s\n", label, list->texts[i]);
    if (list->count > kept) fprintf(stderr, "%s: %d more not shown\n", label, list->count - kept);
}

static void checkVideo() {
    initVideo();
    setupRenderTargets();
}

int checkDemo() {
    reportSetFatalHook(recoverFatal);
    reportSetWarningHook(checkWarning);
    reportQuietTrace(1);
    setKernelDefaults();
    allSections = nullptr;
    setVideoDefaults();
    if (chdir(engine.dataDirectory) != 0)
        fatalError("Cannot enter data directory '%s': %s", engine.dataDirectory, strerror(errno));
    scanScriptFiles(".", checkScript);

    // the check draws nothing: a small window, never full screen, no dialog
    config.gl_fullscreen = 0;
    config.gl_width = 64;
    config.gl_height = 48;
    config.gl_lowquality = 0;
    config.gl_multisampling = 0;
    if (!recoverTry(checkVideo)) {
        // without a GL context nothing can be loaded: the scripts' errors are what there is
        checkKeep(&check.errors, recoverFailure);
    } else {
        // music is decoded without a device, whatever `sound` says
        config.sound = 1;
        soundInitOffline();
        engine.soundStarted = 1;
        checkLoadSections();
        if (!recoverTry(checkLoadFont)) checkKeep(&check.errors, recoverFailure);
    }
    shutdownEngine();

    reportQuietTrace(0);
    reportSetWarningHook(nullptr);
    checkPrint(&check.errors, "Error");
    checkPrint(&check.warnings, "Warning");
    printf("%s: %d scripts, %d sections checked: %d error%s, %d warning%s\n", engine.dataDirectory, check.scripts,
           check.sections, check.errors.count, check.errors.count == 1 ? "" : "s", check.warnings.count,
           check.warnings.count == 1 ? "" : "s");
    fflush(stdout);
    return check.errors.count ? 1 : 0;
}
