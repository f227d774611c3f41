// Picture sections: background, image, image2D, imageMatrix and imagePart.
#include "sections/sections.h"

#include "kernel/report.h"
#include "kernel/section.h"

void backgroundLoad() {
    sectionCheckStrings(1);
}

void imageSectionLoad() {
    sectionCheckStrings(1);
    sectionCheckSplines(1);
}

void image2DLoad() {
    sectionCheckStrings(1);
    // the spline is optional: without one the picture is steered from the keyboard
    if (currentSection->splineCount > 1)
        sectionError("Found %i splines, but only needed 1", currentSection->splineCount);
}

void imageMatrixLoad() {
    sectionCheckParams(3);
    sectionCheckStrings(1);
    sectionCheckSplines(3);
    float modulation = currentSection->params[1];
    if (modulation != 0.0f && modulation != 1.0f) sectionError("invalid modulation");
}

void imagePartLoad() {
    sectionCheckParams(2);
    sectionCheckStrings(1);
    sectionCheckSplines(1);
}
