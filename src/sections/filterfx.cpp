// Filter effects: blur, deform, glow, high-pass, motion blur, radial blur and radial glow.
#include "sections/sections.h"

#include <limits.h>

#include "kernel/report.h"
#include "kernel/section.h"

void efxBoxBlurLoad() {
    // the radius is a fixed param or the first channel of a spline
    if (currentSection->paramCount != 1 && currentSection->splineCount != 1)
        sectionError("1 param or spline needed");
}

void efxDeformLoad() {
    sectionCheckParams(3);
    // the grid size is the low byte of the truncated param; the rest spacing divides by size - 1
    if (!sectionParamTruncInRange(0, INT_MIN, INT_MAX) || ((int)currentSection->params[0] & 0xFF) < 2)
        sectionError("invalid grid size");
}

void efxGlowLoad() {
    sectionCheckParams(5);
}

void efxHighPassFilterLoad() {
    sectionCheckParams(4);
}

void efxMotionBlurLoad() {
    sectionCheckParams(2);
}

void efxRadialBlurLoad() {
    sectionCheckParams(10);
}

void efxRadialGlowLoad() {
    sectionCheckParams(14);
}
