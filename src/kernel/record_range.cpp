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

// The frames of one run of a picture-kind section up to FIRST, as the half-open span
// (first, last]: the frames after the one that starts it, to the last frame before its end.
struct RecordPictureRun {
    int first;
    int last;
};

static int recordRunCompare(const void* a, const void* b) {
    const int x = ((const RecordPictureRun*)a)->first, y = ((const RecordPictureRun*)b)->first;
    return x < y ? -1 : x > y;
}

int recordRangeFirstDrawn() {
    const int first = recordRange.first;
    if (first == 0) return 0;
    int runCount = 0;
    for (const Section* s = allSections; s; s = s->next)
        if (sectionStateKindOf(s) == SECTION_STATE_PICTURE && timelineInPlayedSpan(s, config.demo_start)) runCount++;
    if (runCount == 0) return first - 1;
    RecordPictureRun* runs = (RecordPictureRun*)calloc((size_t)runCount, sizeof(RecordPictureRun));
    if (!runs) fatalError("Out of memory");
    int k = 0;
    for (const Section* s = allSections; s; s = s->next) {
        if (sectionStateKindOf(s) != SECTION_STATE_PICTURE || !timelineInPlayedSpan(s, config.demo_start)) continue;
        // the clock's own frame times: a section starts in the first frame whose time reaches its
        // start, unless that frame is past its end (then it is skipped unseen), and runs while
        // before its end
        const int start = recordFirstFrameAtOrAfter(s->startTime);
        const int end = recordFirstFrameAtOrAfter(s->endTime);
        if (start >= end || start >= first) continue;
        runs[k++] = {start, end - 1 < first ? end - 1 : first};
    }
    // Frame FIRST needs the picture runs it meets from their start; each frame drawn for them is
    // only right when the runs it meets are drawn from their start too (a motion blur under an
    // accumulation), until no run reaches further back: the first frame of the chain of runs,
    // each meeting the next, that ends at FIRST. Sorted by start, the runs merge into such chains
    // in one pass.
    if (k > 1) qsort(runs, (size_t)k, sizeof(RecordPictureRun), recordRunCompare);
    int drawn = first;
    int chainFirst = -1, chainLast = -1;
    for (int i = 0; i <= k; i++) {
        if (i < k && chainFirst >= 0 && runs[i].first <= chainLast) {
            if (runs[i].last > chainLast) chainLast = runs[i].last;
            continue;
        }
        if (chainFirst >= 0 && chainFirst < first && chainLast >= first) {
            drawn = chainFirst;
            break;
        }
        if (i < k) {
            chainFirst = runs[i].first;
            chainLast = runs[i].last;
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
