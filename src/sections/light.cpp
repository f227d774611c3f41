// The light section: one fixed-function GL light driven by two splines.
#include "sections/sections.h"

#include <GL/gl.h>

#include "core/report.h"
#include "core/section.h"
#include "resources/draw.h"
#include "resources/spline.h"

struct LightData {
    GLenum lightId;       // GL_LIGHT0 + index
    GLfloat ambient[4];   // alpha always 1
    GLfloat diffuse[4];
    GLfloat specular[4];
    GLfloat direction[4]; // w = 0: a directional light, turned by the modelview at exec time
};

void lightLoad() {
    sectionCheckParams(1);
    sectionCheckSplines(2);
    // GL has eight lights; the index is the param truncated towards zero
    if (!sectionParamTruncInRange(0, 0, 7))
        sectionError("Invalid light index %g (0 to 7)", currentSection->params[0]);
    LightData* v = (LightData*)sectionAllocateVars(sizeof(LightData));
    v->lightId = GL_LIGHT0 + (GLenum)sectionTruncInt(currentSection->params[0]);
}

void lightExec() {
    LightData* v = (LightData*)currentSection->vars;
    float colours[SPLINE_MAX_CHANNELS] = {};
    float direction[SPLINE_MAX_CHANNELS] = {};
    sectionSplineValue(0, currentSection->runTime, colours);
    sectionSplineValue(1, currentSection->runTime, direction);
    for (int i = 0; i < 3; i++) {
        v->ambient[i] = colours[i];
        v->diffuse[i] = colours[3 + i];
        v->specular[i] = colours[6 + i];
        v->direction[i] = direction[i];
    }
    v->ambient[3] = v->diffuse[3] = v->specular[3] = 1.0f;
    v->direction[3] = 0.0f;
    glEnable(v->lightId);
    glLightfv(v->lightId, GL_AMBIENT, v->ambient);
    glLightfv(v->lightId, GL_DIFFUSE, v->diffuse);
    glLightfv(v->lightId, GL_SPECULAR, v->specular);
    glLightfv(v->lightId, GL_POSITION, v->direction);
    drawAxes();
}

void lightEnd() {
    glDisable(((LightData*)currentSection->vars)->lightId);
}
