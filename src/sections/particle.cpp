// Particle sections: particleMatrix, particleObject and particleTex.
#include "sections/sections.h"

#include <limits.h>

#include "core/report.h"
#include "core/section.h"

void particleMatrixLoad() {
    sectionCheckParams(4);
    sectionCheckStrings(1);
    sectionCheckSplines(3);
    float modulation = currentSection->params[1];
    if (modulation != 0.0f && modulation != 1.0f) sectionError("invalid modulation");
}

void particleObjectLoad() {
    if (currentSection->paramCount != 1) sectionError("1 float needed");
    sectionCheckStrings(3);
    if (currentSection->splineCount < 2) sectionError("at least 2 splines needed");
}

void particleTexLoad() {
    sectionCheckParams(9);
    sectionCheckStrings(2);
    // each offset component is a random number modulo the range: it must be 1 or more
    if (!sectionParamTruncInRange(2, 1, INT_MAX)) sectionError("invalid scatter range");
}
