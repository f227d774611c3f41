// Path sections: paintex, pathway and ray.
#include "sections/sections.h"

#include <limits.h>

#include "core/report.h"
#include "core/section.h"

void paintexLoad() {
    sectionCheckParams(1);
    sectionCheckStrings(2);
    sectionCheckSplines(1);
}

void pathwayLoad() {
    sectionCheckParams(5);
    sectionCheckStrings(1);
    sectionCheckSplines(1);
}

void rayLoad() {
    sectionCheckParams(2);
    sectionCheckSplines(2);
    // the offsets hold segments + 1 points; a negative count has no size
    if (!sectionParamTruncInRange(1, 0, INT_MAX)) sectionError("invalid segment count");
}
