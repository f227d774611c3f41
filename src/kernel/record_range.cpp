// Recording a range of frames: parsing, the checks against the demo, and the warm-up.
#include "kernel/record_range.h"

#include <errno.h>
#include <limits.h>
#include <SDL/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

// The ranges of the run after the one in recordRange: the rest of a list given on the command
// line, or the lines of standard input (--frames -), each range taken when the one before is done.
static struct {
    int fromInput;     // --frames -: one range a line on standard input
    int* bounds;       // a list: first and last of each range, in order
    int count;         // ranges in the list
    int next;          // the next range of the list to take
    int started;       // the first range has been taken
    int lineNumber;    // lines read from standard input
} recordRanges = {};

// One range "FIRST-LAST" at `at`, ending at `end` (a comma or the text's end).
static int recordRangeParseOne(const char* at, const char* end, int* first, int* last) {
    const char* after = at;
    if (!recordRangeNumber(at, &after, first) || *after++ != '-' || !recordRangeNumber(after, &after, last)) return 0;
    return after == end;
}

void recordRangeParse(const char* text) {
    const char* whole = text ? text : "";
    recordRange.limited = 1;
    if (strcmp(whole, "-") == 0) {
        recordRanges.fromInput = 1;
        return;
    }
    const char* at = whole;
    int count = 1;
    for (const char* p = whole; *p; p++) count += *p == ',';
    int* bounds = (int*)calloc((size_t)count * 2, sizeof(int));
    if (!bounds) fatalError("Out of memory");
    for (int i = 0; i < count; i++) {
        const char* end = strchr(at, ',');
        if (!end) end = at + strlen(at);
        if (!recordRangeParseOne(at, end, &bounds[2 * i], &bounds[2 * i + 1]))
            fatalError("--frames needs FIRST-LAST, two frame numbers such as 250-499, or several such ranges "
                       "separated by commas (got '%s')", whole);
        if (bounds[2 * i] > bounds[2 * i + 1])
            fatalError("--frames %s: the first frame %d is above the last frame %d", whole, bounds[2 * i],
                       bounds[2 * i + 1]);
        // one run moves forward only: a range that went back would need the demo from its start again
        if (i > 0 && bounds[2 * i] <= bounds[2 * i - 1])
            fatalError("--frames %s: the ranges must go up without overlapping (%d-%d after %d-%d)", whole,
                       bounds[2 * i], bounds[2 * i + 1], bounds[2 * i - 2], bounds[2 * i - 1]);
        at = end + 1;
    }
    recordRanges.bounds = bounds;
    recordRanges.count = count;
    recordRange.first = bounds[0];
    recordRange.last = bounds[1];
}

// FIRST must be a frame the recording writes; LAST is cut to the last one.
static void recordRangeFitToRecording(int* first, int* last, const char* shown) {
    const int count = recordFrameCount();
    if (count == 0) fatalError("--frames %s: the recording writes no frame", shown);
    if (count > 0 && *first > count - 1)
        fatalError("--frames %s: the first frame is past the recording's last frame, %d", shown, count - 1);
    if (count > 0 && *last > count - 1) *last = count - 1;
}

void recordRangeCheck() {
    if (!recordRange.limited) return;
    if (!config.record) fatalError("--frames needs a recording: set record 1 in a script");
    char shown[32];
    for (int i = 0; i < recordRanges.count; i++) {
        int* bounds = &recordRanges.bounds[2 * i];
        snprintf(shown, sizeof shown, "%d-%d", bounds[0], bounds[1]);
        recordRangeFitToRecording(&bounds[0], &bounds[1], shown);
    }
}

// The next line of standard input as a range, checked against the recording and against the frame
// the run stands at; 0 at the end of the input.
static int recordRangeReadLine() {
    char line[64];
    for (;;) {
        if (!fgets(line, sizeof line, stdin)) {
            if (ferror(stdin)) fatalError("--frames -: cannot read the ranges from standard input: %s", strerror(errno));
            return 0;
        }
        recordRanges.lineNumber++;
        size_t length = strlen(line);
        if (length == sizeof line - 1 && line[length - 1] != '\n')
            fatalError("--frames -: line %d of standard input is too long for a range", recordRanges.lineNumber);
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
        if (length > 0) break;
    }
    int first = 0, last = 0;
    if (!recordRangeParseOne(line, line + strlen(line), &first, &last))
        fatalError("--frames -: line %d of standard input is no range FIRST-LAST (got '%s')", recordRanges.lineNumber,
                   line);
    if (first > last) fatalError("--frames -: %s: the first frame %d is above the last frame %d", line, first, last);
    if (first < (int)demoClock.frameCount)
        fatalError("--frames -: %s starts before frame %u, where the recording stands: ranges go up", line,
                   (unsigned)demoClock.frameCount);
    recordRangeFitToRecording(&first, &last, line);
    recordRange.first = first;
    recordRange.last = last;
    return 1;
}

int recordRangeNext() {
    if (!recordRange.limited) return 0;
    if (recordRanges.fromInput) return recordRangeReadLine();
    const int index = recordRanges.started ? recordRanges.next + 1 : 0;
    recordRanges.started = 1;
    if (index >= recordRanges.count) return 0;
    recordRanges.next = index;
    recordRange.first = recordRanges.bounds[2 * index];
    recordRange.last = recordRanges.bounds[2 * index + 1];
    return 1;
}

int recordRangeDone() {
    return demoClock.frameCount > (uint32_t)recordRange.last;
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

int recordRangeDrawLimit = 0;

static int recordRangeLimitDrawn(int first, int drawn) {
    if (recordRangeDrawLimit > 0 && first - drawn > recordRangeDrawLimit) return first - recordRangeDrawLimit;
    return drawn;
}

int recordRangeFirstDrawn() {
    const int first = recordRange.first;
    if (first == 0) return 0;
    int runCount = 0;
    for (const Section* s = allSections; s; s = s->next)
        if (sectionStateKindOf(s) == SECTION_STATE_PICTURE && timelineInPlayedSpan(s, config.demo_start)) runCount++;
    if (runCount == 0) return recordRangeLimitDrawn(first, first - 1);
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
    return recordRangeLimitDrawn(first, drawn > 0 ? drawn - 1 : 0);
}

// What the report needs from the warm-up of the range being recorded.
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

// From the frame the run stands at: a later range of the same run goes on from where the one
// before ended, whose frames were all drawn as in a full recording.
void recordRangeWarmUp() {
    if (!recordRange.limited) return;
    const int from = (int)demoClock.frameCount;
    const int drawn = recordRangeFirstDrawn();
    const double began = recordRangeSeconds();
    while (!engine.quitRequested && (int)demoClock.frameCount < drawn) timelineStepFrame();
    recordWarmUp.stepSeconds = recordRangeSeconds() - began;
    recordWarmUp.stepped = drawn > from ? drawn - from : 0;
    recordWarmUp.drawn = recordRange.first - (drawn > from ? drawn : from);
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
