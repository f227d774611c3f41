// efxRepeat: plays another section type over and over inside its own time span.
#include "sections/sections.h"

#include <math.h>
#include <stdlib.h>

#include "core/report.h"
#include "core/section.h"
#include "core/state.h"

// params[0] period, params[1] length of one repetition, params[2] inner runTime at its start;
// strings[0] the inner type. The rest of the params and strings and all splines are the inner
// section's.
#define REPEAT_OWN_PARAMS 3
#define REPEAT_OWN_STRINGS 1

struct RepeatData {
    Section* inner;   // the repeated section, driven only from here, in no kernel list
    float stopTime;   // demo time at which the current repetition stops
    float timeBase;   // the outer runTime when the current repetition started
    int running;      // 1 while a repetition is under way
};

void efxRepeatLoad() {
    Section* s = currentSection;
    if (s->paramCount < REPEAT_OWN_PARAMS) sectionError("%d float(s) needed", REPEAT_OWN_PARAMS);
    if (s->stringCount < REPEAT_OWN_STRINGS) sectionError("%d string(s) needed", REPEAT_OWN_STRINGS);
    int type = sectionTypeByName(s->strings[0]);
    if (type < 0) sectionError("unknown section '%s'", s->strings[0]);
    // a repeater inside a repeater, or the loading screen, cannot be driven from here
    if (type == SECTION_EFX_REPEAT || type == SECTION_LOADING)
        sectionError("cannot repeat section '%s'", s->strings[0]);
    // the start-up catch-up steps by the length, so a length of 0 or less would never finish
    if (!(s->params[1] > 0.0f)) sectionError("invalid repeat length %g (above 0)", s->params[1]);

    RepeatData* v = (RepeatData*)calloc(1, sizeof(RepeatData));
    Section* inner = (Section*)calloc(1, sizeof(Section));
    if (!v || !inner) sectionError("Out of memory");
    s->vars = v;
    v->inner = inner;

    inner->type = type;
    inner->startTime = s->startTime;
    inner->duration = s->params[1];
    inner->endTime = inner->startTime + inner->duration;
    inner->layer = s->layer;
    inner->blendEnabled = s->blendEnabled;
    inner->blendSrc = s->blendSrc;
    inner->blendDst = s->blendDst;
    inner->alphaEnabled = s->alphaEnabled;
    inner->alphaFunc = s->alphaFunc;
    inner->alphaFrom = s->alphaFrom;
    inner->alphaTo = s->alphaTo;
    inner->runTime = s->params[2];
    // its errors point at the repeater's header, where its inputs are written
    inner->scriptFile = s->scriptFile;
    inner->scriptLine = s->scriptLine;
    inner->paramCount = s->paramCount - REPEAT_OWN_PARAMS;
    for (int i = 0; i < inner->paramCount; i++) inner->params[i] = s->params[REPEAT_OWN_PARAMS + i];
    // the same texts, not copies: both records live until exit
    inner->stringCount = s->stringCount - REPEAT_OWN_STRINGS;
    for (int i = 0; i < inner->stringCount; i++) inner->strings[i] = s->strings[REPEAT_OWN_STRINGS + i];
    inner->splineCount = s->splineCount;
    for (int i = 0; i < s->splineCount; i++) {
        inner->splines[i] = s->splines[i];
        inner->splineFiles[i] = s->splineFiles[i];
        inner->splineDurations[i] = s->splineDurations[i];
    }

    // the inner load reports its errors with the inner type and times; the splines are the
    // inner type's, with its channel counts
    currentSection = inner;
    sectionCheckSplineChannels();
    sectionRun(inner, &SectionType::load);
}

void efxRepeatInit() {
    const Section* s = currentSection;
    RepeatData* v = (RepeatData*)s->vars;
    Section* inner = v->inner;
    const float now = demoClock.demoTime;
    inner->startTime = s->startTime;
    inner->endTime = inner->startTime + inner->duration;
    // When playback begins inside the section, skip the whole lengths already past. Counted in
    // one step: adding a tiny length to a large start time in a loop may change nothing.
    if (inner->endTime <= now) {
        double length = inner->duration;
        double steps = floor(((double)now - (double)s->startTime) / length);
        inner->startTime = (float)((double)s->startTime + steps * length);
        inner->endTime = inner->startTime + inner->duration;
        // the rounding to float may leave the end on or just below now, where stepping one
        // length more still moves it; a length too small to move it ends the loop at once
        while (inner->endTime <= now && inner->endTime > inner->startTime) {
            inner->startTime = inner->endTime;
            inner->endTime = inner->startTime + inner->duration;
        }
    }
    v->running = 0;
    v->timeBase = 0.0f;
}

// One frame of the schedule; the inner section runs `slot` (exec, or step before a recorded range).
static void efxRepeatFrame(SectionHandler SectionType::*slot) {
    Section* s = currentSection;
    RepeatData* v = (RepeatData*)s->vars;
    Section* inner = v->inner;
    const float now = demoClock.demoTime;
    const float period = s->params[0], length = s->params[1], offset = s->params[2];

    if (!v->running && inner->startTime <= now) {
        inner->runTime = offset;
        sectionRun(inner, &SectionType::init);
        // a repetition lasts the shorter of the period and the length
        v->stopTime = length > period ? inner->startTime + period : inner->endTime;
        v->timeBase = s->runTime;
        v->running = 1;
    }
    if (!v->running) return;  // nothing is drawn between repetitions

    inner->runTime = offset + s->runTime - v->timeBase;
    if (v->stopTime < now) {
        inner->startTime += period;
        inner->endTime = inner->startTime + inner->duration;
        v->running = 0;
        return;
    }
    sectionRun(inner, slot);
}

void efxRepeatExec() {
    efxRepeatFrame(&SectionType::exec);
}

void efxRepeatStep() {
    efxRepeatFrame(&SectionType::step);
}

void efxRepeatEnd() {
    const RepeatData* v = (const RepeatData*)currentSection->vars;
    sectionRun(v->inner, &SectionType::end);
}
