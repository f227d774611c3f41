// Splines: keyframe curves of up to 16 channels, keys spread evenly over a duration.
#pragma once

#define SPLINE_MAX_CHANNELS 16

struct SplineKey {
    float values[SPLINE_MAX_CHANNELS];
    float tension;     // 0 as loaded; the file format cannot set the next three either
    float continuity;
    float bias;
    int linear;        // the segment that ends at this key is a straight line
    float time;        // seconds from the start of the section
};

struct Spline {
    SplineKey* keys;
    int keyCount;
    float duration;
    int channelCount;  // 1 to 16
};

// Reads a spline file; fatal when it is missing, empty or malformed.
Spline* splineLoad(const char* path);

// The line (from 1) splineLoad read last: where a file it refused went wrong. Written by
// splineLoad only.
extern int splineLine;

// Spreads the keys evenly: key j of n at j * duration / (n - 1). A spline of several keys needs a
// positive duration; `path` names the file in the fatal message otherwise.
void splineSetDuration(Spline* spline, float duration, const char* path);

// Replaces the keys and channel count of `spline` with copies of those of `from`, in place, so
// that whoever holds the spline sees the new keys; set the duration again afterwards.
void splineReplaceKeys(Spline* spline, const Spline* from);

// Frees a spline read by splineLoad.
void splineFree(Spline* spline);

// Values of the Hermite curve through the keys at time x; one float per channel into out.
void splineEvaluate(const Spline* spline, float* out, float x);
