// The macroBox section: a sky box around the eye of the frame's camera.
#include "sections/sections.h"

#include <GL/gl.h>

#include "core/report.h"
#include "core/section.h"
#include "scene/camera.h"
#include "scene/skybox.h"

// Every copy covers the whole screen; more than this many is a typing slip, not a picture.
#define MACRO_BOX_MAX_COPIES 256

struct MacroBoxData {
    SkyBox box;
    float fadeFrom;
    float fadeTo;
    int layers;
};

void macroBoxLoad() {
    sectionCheckParams(3);
    sectionCheckStrings(1);
    const float copies = currentSection->params[0];
    if (copies > (float)MACRO_BOX_MAX_COPIES)
        sectionError("Found %g copies, but at most %d allowed", copies, MACRO_BOX_MAX_COPIES);
    MacroBoxData* v = (MacroBoxData*)sectionAllocateVars(sizeof(MacroBoxData));
    skyBoxCreate(&v->box, currentSection->strings[0]);
    skyBoxUpload(&v->box);
    v->layers = sectionTruncInt(copies);
    v->fadeFrom = currentSection->params[1];
    v->fadeTo = currentSection->params[2];
}

void macroBoxExec() {
    if (!activeCamera) sectionError("no camera");
    const MacroBoxData* v = (const MacroBoxData*)currentSection->vars;
    const float runTime = currentSection->runTime;
    sectionBeginBlend();
    // with GL_REPLACE only the alpha of this colour reaches pictures without an alpha channel
    glColor4f(0.0f, 0.0f, 0.0f, sectionLerp(v->fadeFrom, v->fadeTo, sectionProgress()));
    for (int i = 0; i < v->layers; i++) {
        // from the right of the projection: the box turns about the eye, in eye coordinates
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glRotatef(runTime + 26.0f * (float)i, 1.0f, 2.0f, 0.0f);
        skyBoxDraw(&v->box, activeCamera);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
    }
    cameraApplyProjection(activeCamera);
    cameraApplyView(activeCamera);
    sectionEndBlend();
}
