// The macroBox section: a sky box around the eye of the frame's camera.
#include "sections/sections.h"

void macroBoxLoad() {
    sectionCheckParams(3);
    sectionCheckStrings(1);
}
