// Mesh-warp effects: efxRenderMesh and efxSwirl draw the frame copy through a displaced grid.
#include "sections/sections.h"

void efxRenderMeshLoad() {
    sectionCheckParams(3);
}

void efxSwirlLoad() {
    sectionCheckParams(3);
    sectionCheckSplines(1);
}
