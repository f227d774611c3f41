// Object sections: objectMorph, objectShader and objectMatrix draw 3D scenes.
#include "sections/sections.h"

#include "core/report.h"
#include "core/section.h"

// objectShader and objectMorph take one param that has no effect, and any strings past the third.
static void objectCheckCounts() {
    sectionCheckParams(1);
    if (currentSection->stringCount < 3) sectionError("at least 3 strings needed");
}

void objectMorphLoad() {
    objectCheckCounts();
}

void objectShaderLoad() {
    objectCheckCounts();
}

void objectMatrixLoad() {
    sectionCheckParams(3);
    sectionCheckStrings(3);
    sectionCheckSplines(2);
}
