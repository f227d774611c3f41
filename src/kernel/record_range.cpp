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

int recordRangeFirstDrawn() {
    const int first = recordRange.first;
    const float firstTime = recordFrameTime(first);
    int drawn = first;
    // a section runs at FIRST when its start is reached by then and its end is not; its run began
    // with the first frame whose time reached its start
    for (const Section* s = allSections; s; s = s->next) {
        if (sectionStateKindOf(s) != SECTION_STATE_PICTURE) continue;
        if (s->type == SECTION_LOADING || !(s->startTime <= firstTime && s->endTime > firstTime)) continue;
        if (config.demo_end != 0.0f && !(s->startTime < config.demo_end)) continue;
        float time = config.demo_start;
        const float step = recordStep();
        int n = 0;
        while (n < drawn && time < s->startTime) {
            time += step;
            n++;
        }
        if (n < drawn) drawn = n;
    }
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
