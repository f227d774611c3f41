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

// The channel counts each type reads from its splines: a spline with another count would leave
// channels the type reads at 0, or hold channels it never reads, and draw something other than
// what its maker meant.
struct SplineChannelRule {
    int type;
    int first;      // the first spline the rule covers
    int last;       // the last one; SPLINE_RULE_ALL: every spline from `first` on
    int counts[2];  // the channel counts accepted; a second 0 when there is one
};

#define SPLINE_RULE_ALL 1000

static const SplineChannelRule splineChannelRules[] = {
    {SECTION_EFX_BOX_BLUR, 0, 0, {1, 0}},          // the radius
    {SECTION_EFX_DEFORM, 0, SPLINE_RULE_ALL, {5, 0}},  // column, row, offset x, y, z
    {SECTION_EFX_SWIRL, 0, 0, {4, 0}},             // centre x, y, radius, twist
    {SECTION_EFX_VIEWPORT, 0, 1, {4, 0}},          // the rectangle; the fill colour
    {SECTION_CAMERA, 0, 0, {12, 13}},              // a 13th channel is the roll
    {SECTION_IMAGE, 0, 0, {9, 0}},                 // scale, rotation, translation
    {SECTION_IMAGE_2D, 0, 0, {5, 0}},              // the five values its keys print
    {SECTION_IMAGE_MATRIX, 0, 1, {9, 0}},          // the base and the step transform
    {SECTION_IMAGE_MATRIX, 2, 2, {4, 0}},          // the colour
    {SECTION_IMAGE_PART, 0, 0, {9, 0}},
    {SECTION_LIGHT, 0, 0, {9, 0}},                 // ambient, diffuse, specular
    {SECTION_LIGHT, 1, 1, {3, 0}},                 // the direction
    {SECTION_OBJECT_MORPH, 0, SPLINE_RULE_ALL, {9, 0}},
    {SECTION_OBJECT_SHADER, 0, SPLINE_RULE_ALL, {9, 0}},
    {SECTION_OBJECT_MATRIX, 0, SPLINE_RULE_ALL, {9, 0}},
    {SECTION_PAINTEX, 0, 0, {9, 0}},
    {SECTION_PARTICLE_MATRIX, 0, 0, {3, 0}},       // the start point
    {SECTION_PARTICLE_MATRIX, 1, 2, {4, 0}},       // the step and size; the colour
    {SECTION_PARTICLE_OBJECT, 0, 0, {9, 0}},
    {SECTION_PARTICLE_OBJECT, 1, 1, {2, 0}},       // the window's start and end
    {SECTION_PARTICLE_OBJECT, 2, SPLINE_RULE_ALL, {9, 0}},
    {SECTION_PATHWAY, 0, 0, {3, 0}},               // the path
    {SECTION_RAY, 0, 0, {10, 0}},                  // the shape
    {SECTION_RAY, 1, 1, {3, 0}},                   // the colour
    {SECTION_TEXT, 0, 0, {3, 0}},                  // x, y, size
    {SECTION_TEXT, 1, 1, {4, 0}},                  // the colour
};

// The rule for spline i of a type, or null when the type reads it whole or not at all.
static const SplineChannelRule* sectionSplineRule(int type, int i) {
    for (const SplineChannelRule& rule : splineChannelRules)
        if (rule.type == type && i >= rule.first && i <= rule.last) return &rule;
    return nullptr;
}

void sectionCheckSplineChannels() {
    const Section* s = currentSection;
    for (int i = 0; i < s->splineCount; i++) {
        const Spline* spline = s->splines[i];  // null only when the loading phase did not read it
        const SplineChannelRule* rule = sectionSplineRule(s->type, i);
        if (!spline || !rule) continue;
        const int n = spline->channelCount;
        if (n == rule->counts[0] || (rule->counts[1] && n == rule->counts[1])) continue;
        if (rule->counts[1])
            sectionError("spline '%s' has %d channels, %d or %d needed", s->splineFiles[i], n, rule->counts[0],
                         rule->counts[1]);
        sectionError("spline '%s' has %d channels, %d needed", s->splineFiles[i], n, rule->counts[0]);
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
