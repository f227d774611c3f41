// Helpers shared by the section types: the count checks (one place builds the "N things needed"
// messages), the private record, progress and safe conversions.
#include "sections/sections.h"

#include <limits.h>
#include <stdlib.h>

#include "core/report.h"
#include "core/section.h"
#include "platform/file.h"
#include "resources/spline.h"

static void sectionCheckCount(int count, int n, const char* one, const char* many) {
    if (count != n) sectionError("%d %s needed", n, n == 1 ? one : many);
}

void sectionCheckParams(int n) {
    sectionCheckCount(currentSection->paramCount, n, "param", "params");
}

void sectionCheckStrings(int n) {
    sectionCheckCount(currentSection->stringCount, n, "string", "strings");
}

void sectionCheckSplines(int n) {
    sectionCheckCount(currentSection->splineCount, n, "spline", "splines");
}

void sectionCheckFound(const char* path, const char* what) {
    FileHandle* file = fileOpen(path, "rb");
    if (file) {
        fileClose(file);
        return;
    }
    char reason[FILE_MAX_PATH + 64];
    fileMissingReason(path, reason, sizeof reason);
    sectionError("%s '%s' %s", what, path, reason);
}

int sectionParamTruncInRange(int index, int low, int high) {
    double value = currentSection->params[index];
    // truncation moves towards zero, so the fractions that still land on a bound lie on its far
    // side from zero; every comparison is false for NaN
    int aboveLow = low > 0 ? value >= low : value > (double)low - 1.0;
    int belowHigh = high < 0 ? value <= high : value < (double)high + 1.0;
    return aboveLow && belowHigh;
}

int sectionParamCount(int index, const char* what, int low, int high) {
    if (!sectionParamTruncInRange(index, low, high))
        sectionError("%s %g out of range (%d to %d)", what, currentSection->params[index], low, high);
    return (int)currentSection->params[index];
}

void sectionCheckSplineChannels(int first, int low, int high) {
    const Section* s = currentSection;
    for (int i = first; i < s->splineCount; i++) {
        const Spline* spline = s->splines[i];  // null only when the loading phase did not read it
        if (!spline || (spline->channelCount >= low && spline->channelCount <= high)) continue;
        if (low == high)
            sectionError("spline '%s' has %d channels, %d needed", s->splineFiles[i], spline->channelCount, low);
        sectionError("spline '%s' has %d channels, %d to %d needed", s->splineFiles[i], spline->channelCount, low,
                     high);
    }
}

void* sectionAllocateVars(size_t size) {
    void* record = calloc(1, size);
    if (!record) sectionError("Out of memory");
    currentSection->vars = record;
    return record;
}

float sectionProgress() {
    const Section* s = currentSection;
    return s->duration > 0.0f ? s->runTime / s->duration : 0.0f;
}

float sectionLerp(float from, float to, float t) {
    return from + (to - from) * t;
}

int sectionTruncInt(float value) {
    if (value != value) return 0;
    if (value >= 2147483647.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return (int)value;
}

void sectionSplineValue(int i, float time, float* out) {
    splineEvaluate(currentSection->splines[i], out, time);
}
