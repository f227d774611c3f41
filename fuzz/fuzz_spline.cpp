// Fuzz target: a spline file read, spread over a duration and evaluated across and beyond it.
// The last byte of the input picks the duration (0 to 7.5 seconds: zero is a refused duration).
#include <stdlib.h>

#include "fuzz_support.h"
#include "resources/spline.h"

// The engine keeps its splines until exit; here the last one goes when the next input comes,
// also when a fatal error jumped over the end of the input before.
static Spline* fuzzSpline;

static void fuzzSplineFree() {
    if (!fuzzSpline) return;
    free(fuzzSpline->keys);
    free(fuzzSpline);
    fuzzSpline = nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzSplineFree();
    FUZZ_GUARDED({
        const char* path = fuzzWriteFile("curve.spl", data, size);
        fuzzSpline = splineLoad(path);
        float duration = size ? (data[size - 1] % 16) * 0.5f : 1.0f;
        splineSetDuration(fuzzSpline, duration, path);
        float out[SPLINE_MAX_CHANNELS];
        volatile float sink = 0.0f;
        for (int i = -4; i <= 36; i++) {
            splineEvaluate(fuzzSpline, out, duration * i / 32.0f);
            for (int c = 0; c < fuzzSpline->channelCount; c++) sink = sink + out[c];
        }
    });
    return 0;
}
