// The light section: one fixed-function GL light driven by two splines.
#include "sections/sections.h"

#include "core/report.h"
#include "core/section.h"

void lightLoad() {
    sectionCheckParams(1);
    sectionCheckSplines(2);
    // GL has eight lights; the index is the param truncated towards zero
    if (!sectionParamTruncInRange(0, 0, 7)) sectionError("Invalid light index");
}
