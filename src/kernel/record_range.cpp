// Recording a range of frames: parsing, the checks against the demo, and the warm-up.
#include "kernel/record_range.h"

#include <errno.h>
#include <limits.h>
#include <SDL/SDL.h>
#include <stdlib.h>
#include <time.h>

#include "core/config.h"
#include "core/report.h"
#include "core/section.h"
#include "core/state.h"
#include "kernel/timeline.h"

// A frame number: decimal digits only, below RECORD_MAX_FRAMES. Sets *end after it.
static int recordRangeNumber(const char* text, const char** end, int* value) {
    if (*text < '0' || *text > '9') return 0;
    errno = 0;
    char* after = nullptr;
    const long number = strtol(text, &after, 10);
    if (errno != 0 || number >= RECORD_MAX_FRAMES) return 0;
    *value = (int)number;
    *end = after;
    return 1;
}

void recordRangeParse(const char* text) {
    const char* at = text ? text : "";
    int first = 0, last = 0;
    if (!recordRangeNumber(at, &at, &first) || *at++ != '-' || !recordRangeNumber(at, &at, &last) || *at != '\0')
        fatalError("--frames needs FIRST-LAST, two frame numbers such as 250-499 (got '%s')", text ? text : "");
    if (first > last) fatalError("--frames %s: the first frame %d is above the last frame %d", text, first, last);
    recordRange.limited = 1;
    recordRange.first = first;
    recordRange.last = last;
}

void recordRangeCheck() {
    if (!recordRange.limited) return;
    if (!config.record) fatalError("--frames needs a recording: set record 1 in a script");
    const int count = recordFrameCount();
    if (count == 0) fatalError("--frames %d-%d: the recording writes no frame", recordRange.first, recordRange.last);
    if (count > 0 && recordRange.first > count - 1)
        fatalError("--frames %d-%d: the first frame is past the recording's last frame, %d", recordRange.first,
                   recordRange.last, count - 1);
    if (count > 0 && recordRange.last > count - 1) recordRange.last = count - 1;
}

// The frames of one run of a picture-kind section up to FIRST: from the frame that starts it to
// the last frame before its end.
struct RecordPictureRun {
    const Section* section;
    int first;  // -1 until started
    int last;
};

int recordRangeFirstDrawn() {
    const int first = recordRange.first;
    int runCount = 0;
    for (const Section* s = allSections; s; s = s->next)
        if (sectionStateKindOf(s) == SECTION_STATE_PICTURE && timelineInPlayedSpan(s, config.demo_start)) runCount++;
    if (runCount == 0 || first == 0) return first > 0 ? first - 1 : 0;
    RecordPictureRun* runs = (RecordPictureRun*)calloc((size_t)runCount, sizeof(RecordPictureRun));
    if (!runs) fatalError("Out of memory");
    int k = 0;
    for (const Section* s = allSections; s; s = s->next)
        if (sectionStateKindOf(s) == SECTION_STATE_PICTURE && timelineInPlayedSpan(s, config.demo_start))
            runs[k++] = {s, -1, -1};
    // the clock's own frame times: a section starts in the first frame whose time reaches its start
    // (unless that frame is past its end, when it is skipped unseen) and runs while before its end
    const float step = recordStep();
    float time = config.demo_start;
    for (int n = 0; n <= first; n++, time += step)
        for (int i = 0; i < runCount; i++) {
            RecordPictureRun* run = &runs[i];
            if (run->first < 0 && time >= run->section->startTime && time < run->section->endTime) run->first = n;
            if (run->first >= 0 && time < run->section->endTime) run->last = n;
        }
    // Frame FIRST needs the picture runs it meets from their start; each frame drawn for them is
    // only right when the runs it meets are drawn from their start too (a motion blur under an
    // accumulation), until no run reaches further back.
    int drawn = first;
    for (int changed = 1; changed;) {
        changed = 0;
        for (int i = 0; i < runCount; i++)
            if (runs[i].first >= 0 && runs[i].first < drawn && runs[i].last >= drawn) {
                drawn = runs[i].first;
                changed = 1;
            }
    }
    free(runs);
    return drawn > 0 ? drawn - 1 : 0;
}

// What the report needs from the warm-up.
static struct {
    int stepped;         // frames stepped without drawing
    int drawn;           // frames drawn and not written
    double stepSeconds;  // the stepping
    uint32_t drawTicks;  // SDL ticks when the drawn warm-up began
} recordWarmUp = {};

static double recordRangeSeconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

void recordRangeWarmUp() {
    if (!recordRange.limited) return;
    const int drawn = recordRangeFirstDrawn();
    const double began = recordRangeSeconds();
    while (!engine.quitRequested && (int)demoClock.frameCount < drawn) timelineStepFrame();
    recordWarmUp.stepSeconds = recordRangeSeconds() - began;
    recordWarmUp.stepped = drawn;
    recordWarmUp.drawn = recordRange.first - drawn;
    recordWarmUp.drawTicks = SDL_GetTicks();
}

void recordRangeReport() {
    if (!recordRange.limited) return;
    const uint32_t end = SDL_GetTicks();
    traceKernel("Frames %d to %d: warm-up %.4f s stepping %d frames, %.3f s drawing %d frames; the range %.3f s\n",
                recordRange.first, recordRange.last, recordWarmUp.stepSeconds, recordWarmUp.stepped,
                (recordRange.firstTicks - recordWarmUp.drawTicks) * 0.001, recordWarmUp.drawn,
                (end - recordRange.firstTicks) * 0.001);
}
