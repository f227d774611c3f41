// Colour and blend effects, and efxRepeat, which replays another section type periodically.
#include "sections/sections.h"

#include "kernel/config.h"
#include "kernel/report.h"
#include "kernel/section.h"

void efxRepeatLoad() {
    const Section* s = currentSection;
    // the rest of the params and strings belong to the repeated section
    if (s->paramCount < 3) sectionError("%d float(s) needed", 3);
    if (s->stringCount < 1) sectionError("%d string(s) needed", 1);
    if (sectionTypeByName(s->strings[0]) < 0) sectionError("unknown section '%s'", s->strings[0]);
    // the start-up catch-up steps by the length, so a length of 0 or less would never finish
    if (!(s->params[1] > 0.0f)) sectionError("invalid repeat length");
}

void efxAccumLoad() {
    sectionCheckParams(3);
}

void efxBlackWhiteLoad() {
    sectionCheckParams(2);
}

void efxColorLoad() {
    int count = currentSection->paramCount;
    if (count != 3 && count != 4) sectionError("3 or 4 params needed");
}

void efxFaderLoad() {
    sectionCheckParams(8);
}

void efxFogLoad() {
    int count = currentSection->paramCount;
    if (count != 6 && count != 7) sectionError("invalid number of params");
    // 0 linear, 1 exponential, 2 squared exponential; nothing in between
    float mode = currentSection->params[4];
    if (mode != 0.0f && mode != 1.0f && mode != 2.0f) sectionError("invalid fog mode");
}

void efxMotionBlurAccumLoad() {
    if (!config.gl_accum) sectionError("accum buffer is not active");
    sectionCheckParams(1);
}

void efxViewportLoad() {
    int count = currentSection->splineCount;
    if (count != 1 && count != 2) sectionError("1 or 2 splines needed");
}
