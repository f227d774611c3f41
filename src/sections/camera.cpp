// The camera section: projection and view for the 3D drawing after it in the frame.
#include "sections/sections.h"

#include "core/report.h"
#include "core/section.h"

void cameraLoad() {
    // no spline means a fixed camera, or the free camera in debug runs
    if (currentSection->splineCount > 1) sectionError("0 or 1 splines needed");
}
