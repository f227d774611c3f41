// Spline files and their evaluation as a Hermite (Catmull-Rom with zero TCB) curve.
#include "resources/spline.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/report.h"
#include "core/text.h"
#include "platform/file.h"

// Lines read so far by the latest splineLoad, blank and comment lines included; splineRefuseLine
// reports it.
int splineLine = 0;

// A refused file leaves nothing behind: live editing reads splines again after an error and goes on.
[[noreturn]] static void splineRefuse(Spline* spline, FileHandle* file, const char* fault, const char* path) {
    fileClose(file);
    splineFree(spline);
    fatalError("Spline: %s in '%s'", fault, path);
}

// A fault of one line names it.
[[noreturn]] static void splineRefuseLine(Spline* spline, FileHandle* file, const char* fault, const char* path) {
    fileClose(file);
    splineFree(spline);
    fatalError("Spline: %s in '%s' (line %d)", fault, path, splineLine);
}

Spline* splineLoad(const char* path) {
    // Reset so line numbers count from this file.
    splineLine = 0;
    FileHandle* file = fileOpen(path, "rt");
    if (!file) fatalError("Error loading '%s'", path);
    Spline* spline = (Spline*)calloc(1, sizeof(Spline));
    if (!spline) {
        fileClose(file);
        fatalError("Out of memory");
    }
    int capacity = 0;
    char line[SCRIPT_LINE_SIZE];
    // cleared before each read so that the line end test never sees an earlier line
    memset(line, 0, sizeof line);
    while (readScriptLine(line, sizeof line, file)) {
        splineLine++;
        // a line without a line end is the file's last or one too long to read as one key
        unsigned char next;
        // The extra byte is consumed only for a line refused anyway; an unterminated last line is
        // accepted.
        if (!memchr(line, '\n', sizeof line) && !memchr(line, '\r', sizeof line) && fileRead(&next, 1, 1, file) == 1) {
            char fault[64];
            snprintf(fault, sizeof fault, "line too long (limited to %d characters)", SCRIPT_LINE_SIZE - 1);
            splineRefuseLine(spline, file, fault, path);
        }
        // Blank lines and lines starting with ';' are skipped, yet still counted for error
        // messages.
        if (line[0] == '\n' || line[0] == '\r' || line[0] == ';') {
            memset(line, 0, sizeof line);
            continue;
        }
        float values[SPLINE_MAX_CHANNELS] = {};
        char fault[TEXT_FAULT_SIZE];
        int count = parseFloatVector(line, values, SPLINE_MAX_CHANNELS, fault);
        memset(line, 0, sizeof line);
        if (count < 0) splineRefuseLine(spline, file, fault, path);
        // The first key fixes the channel count; e.g. a first line of 3 values followed by one of
        // 2 is refused.
        if (spline->keyCount == 0) {
            if (count < 1) splineRefuseLine(spline, file, "incorrect format", path);
            spline->channelCount = count;
        } else if (count != spline->channelCount) {
            splineRefuseLine(spline, file, "incorrect channel", path);
        }
        if (spline->keyCount == capacity) {
            // Capacity doubles from 16, so 100 keys take 16, 32, 64, 128 in four reallocations.
            capacity = capacity ? capacity * 2 : 16;
            SplineKey* keys = (SplineKey*)realloc(spline->keys, (size_t)capacity * sizeof(SplineKey));
            if (!keys) {
                fileClose(file);
                splineFree(spline);
                fatalError("Out of memory");
            }
            spline->keys = keys;
        }
        SplineKey* key = &spline->keys[spline->keyCount++];
        // Time, tension, continuity, bias and linear start at 0; times stay 0 until
        // splineSetDuration.
        memset(key, 0, sizeof *key);
        memcpy(key->values, values, sizeof values);
    }
    // a spline without keys has nothing to evaluate
    if (spline->keyCount == 0) splineRefuse(spline, file, "no key", path);
    fileClose(file);
    return spline;
}

void splineSetDuration(Spline* spline, float duration, const char* path) {
    // key times must grow strictly, or the evaluation would divide by zero
    if (spline->keyCount > 1 && !(duration > 0.0f))
        fatalError("Spline: duration %f must be positive for '%s'", duration, path);
    spline->duration = duration;
    int n = spline->keyCount;
    // Even spacing: duration 2 over 5 keys gives times 0, 0.5, 1, 1.5, 2.
    float step = n > 1 ? duration / (float)(n - 1) : 0.0f;
    for (int j = 0; j < n; j++) {
        spline->keys[j].time = (float)j * step;
        // so many keys over so short a time that two land on one float would divide by zero
        if (j > 0 && !(spline->keys[j].time > spline->keys[j - 1].time))
            fatalError("Spline: duration %f too short for %d keys in '%s'", duration, n, path);
    }
}

void splineReplaceKeys(Spline* spline, const Spline* from) {
    // Whole keys are copied, times included, while spline->duration is left as it was.
    SplineKey* keys = (SplineKey*)malloc((size_t)from->keyCount * sizeof(SplineKey));
    if (!keys) fatalError("Out of memory");
    memcpy(keys, from->keys, (size_t)from->keyCount * sizeof(SplineKey));
    free(spline->keys);
    spline->keys = keys;
    spline->keyCount = from->keyCount;
    spline->channelCount = from->channelCount;
}

void splineFree(Spline* spline) {
    if (!spline) return;
    free(spline->keys);
    free(spline);
}

void splineEvaluate(const Spline* spline, float* out, float x) {
    const SplineKey* keys = spline->keys;
    const int n = spline->keyCount;
    const int channels = spline->channelCount;
    if (n == 1) {
        memcpy(out, keys[0].values, sizeof(float) * channels);
        return;
    }
    // Finds the segment: k stops at n - 2 so k + 1 exists; with times 0, 0.5, 1, 1.5 and x 0.7, k
    // becomes 1, the segment from 0.5 to 1.
    int k = 0;
    while (k < n - 2 && x > keys[k + 1].time) k++;
    // Past the last key x is clamped to it; before the first it is not, so u < 0 extrapolates.
    if (x > keys[n - 1].time) x = keys[n - 1].time;

    const SplineKey* k0 = &keys[k];
    const SplineKey* k1 = &keys[k + 1];
    const float delta = k1->time - k0->time;
    const float u = (x - k0->time) / delta;
    // The linear flag of the segment's end key makes the whole segment a straight blend.
    if (k1->linear) {
        for (int c = 0; c < channels; c++) out[c] = k0->values[c] + (k1->values[c] - k0->values[c]) * u;
        return;
    }
    const float u2 = u * u, u3 = u2 * u;
    // Hermite basis: at u = 0 only h00 is 1, at u = 1 only h01, so the curve passes through both
    // keys.
    const float h00 = 2.0f * u3 - 3.0f * u2 + 1.0f;
    const float h01 = 3.0f * u2 - 2.0f * u3;
    const float h10 = u3 - 2.0f * u2 + u;
    const float h11 = u3 - u2;
    // Tension, continuity and bias weights; all zero gives a = b = c = d = 1.
    const float a = (1.0f - k0->tension) * (1.0f + k0->continuity) * (1.0f + k0->bias);
    const float b = (1.0f - k0->tension) * (1.0f - k0->continuity) * (1.0f - k0->bias);
    const float c = (1.0f - k1->tension) * (1.0f - k1->continuity) * (1.0f + k1->bias);
    const float d = (1.0f - k1->tension) * (1.0f + k1->continuity) * (1.0f - k1->bias);
    for (int ch = 0; ch < channels; ch++) {
        const float v0 = k0->values[ch], v1 = k1->values[ch];
        float outgoing, incoming;
        if (k == 0) {
            // The first segment has no earlier key, so the tangent is the chord weighted by (a +
            // b) / 2: v1 - v0 at zero TCB.
            outgoing = (a + b) * (v1 - v0) * 0.5f;
        } else {
            const SplineKey* prev = &keys[k - 1];
            // Scaling by delta over the span from prev to k1 fits the tangent to this segment;
            // with even spacing that factor is 0.5.
            outgoing = (a * (v0 - prev->values[ch]) + b * (v1 - v0)) * delta / (k1->time - prev->time);
        }
        if (k + 1 == n - 1) {
            incoming = (c + d) * (v1 - v0) * 0.5f;
        } else {
            const SplineKey* next = &keys[k + 2];
            incoming = (c * (v1 - v0) + d * (next->values[ch] - v1)) * delta / (next->time - k0->time);
        }
        // E.g. two keys 0 and 10 at zero TCB and u = 0.5: both tangents are 10, h00 = h01 = 0.5,
        // h10 = 0.125, h11 = -0.125, giving 5.
        out[ch] = h00 * v0 + h01 * v1 + h10 * outgoing + h11 * incoming;
    }
}
