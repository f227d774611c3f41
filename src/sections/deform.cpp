// efxDeform: the frame copy drawn on a Bezier surface whose control grid covers the screen and
// is pushed about by splines, evaluated by GL's two-dimensional evaluators.
#include "sections/sections.h"

#include <GL/gl.h>
#include <stdint.h>
#include <stdlib.h>

#include "core/config.h"
#include "core/report.h"
#include "core/section.h"
#include "platform/video.h"
#include "resources/frame.h"
#include "resources/spline.h"
#include "resources/texture.h"
#include "scene/camera.h"

// Control point (column j, row i) is element j * gridSize + i of both point arrays.
struct DeformData {
    uint8_t gridSize;  // control points per side, 2 up to the evaluator order limit
    uint8_t uSteps;    // mesh subdivisions along a column (vertical)
    uint8_t vSteps;    // mesh subdivisions along a row (horizontal)
    uint16_t meshMode;
    float* basePoints;  // rest positions, gridSize * gridSize * 3 floats
    float* points;      // current positions; a point keeps its last displacement
};

#define DEFORM_MAX_STEPS 255  // grid size and mesh steps are kept in a byte

// Shared by every efxDeform section: from it the plane z = 0 between (0, 0) and (gl_width,
// gl_height) exactly fills the screen.
static Camera* deformCamera = nullptr;

// A spline's column or row, truncated and clamped into the grid: values outside it (and NaN) would
// address points that do not exist.
static int deformGridIndex(float value, int n) {
    if (!(value > 0.0f)) return 0;
    if (value >= (float)(n - 1)) return n - 1;
    return (int)value;
}

void efxDeformPreload() {
    if (deformCamera) return;
    const float w = (float)config.gl_width, h = (float)config.gl_height;
    deformCamera = cameraNew();
    cameraSetPosition(deformCamera, w / 2.0f, h / 2.0f, h / 2.0f);
    cameraSetTarget(deformCamera, w / 2.0f, h / 2.0f, 0.0f);
    cameraSetRoll(deformCamera, 0.0f);
    cameraSetAngles(deformCamera, 0.0f, 0.0f, 0.0f);
    cameraSetLens(deformCamera, 90.0f, w / h);
    // the eye is h / 2 from the plane: from a height of 1000 on, a far plane at 500 would clip it
    cameraSetClip(deformCamera, 0.1f, h < 1000.0f ? 500.0f : h);
}

void efxDeformLoad() {
    sectionCheckParams(3);
    // GL guarantees an order of 8; the query raises it to what the driver offers. The rest
    // spacing divides by size - 1.
    GLint maxOrder = 8;
    glGetIntegerv(GL_MAX_EVAL_ORDER, &maxOrder);
    const int n = sectionParamCount(0, "grid size", 2, maxOrder < DEFORM_MAX_STEPS ? (int)maxOrder : DEFORM_MAX_STEPS);

    DeformData* v = (DeformData*)sectionAllocateVars(sizeof(DeformData));
    v->gridSize = (uint8_t)n;
    // GL refuses a mesh of no steps
    v->uSteps = (uint8_t)sectionParamCount(1, "u step count", 1, DEFORM_MAX_STEPS);
    v->vSteps = (uint8_t)sectionParamCount(2, "v step count", 1, DEFORM_MAX_STEPS);
    v->meshMode = GL_FILL;
    const size_t count = (size_t)n * n * 3;
    v->basePoints = (float*)malloc(count * sizeof(float));
    v->points = (float*)malloc(count * sizeof(float));
    if (!v->basePoints || !v->points) fatalError("Out of memory");
    const float stepX = (float)config.gl_width / (float)(n - 1);
    const float stepY = (float)config.gl_height / (float)(n - 1);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            float* point = v->basePoints + (j * n + i) * 3;
            point[0] = stepX * (float)j;
            point[1] = stepY * (float)i;
            point[2] = 0.0f;
        }
    for (size_t k = 0; k < count; k++) v->points[k] = v->basePoints[k];
}

// Each spline moves the point it names now; the others keep their last displacement.
void efxDeformStep() {
    DeformData* v = (DeformData*)currentSection->vars;
    const Section* s = currentSection;
    const int n = v->gridSize;
    for (int k = 0; k < s->splineCount; k++) {
        float c[SPLINE_MAX_CHANNELS];
        sectionSplineValue(k, s->runTime, c);
        const int j = deformGridIndex(c[0], n), i = deformGridIndex(c[1], n);
        const int at = (j * n + i) * 3;
        for (int axis = 0; axis < 3; axis++) v->points[at + axis] = v->basePoints[at + axis] + c[2 + axis];
    }
}

void efxDeformExec() {
    DeformData* v = (DeformData*)currentSection->vars;
    const Section* s = currentSection;
    const int n = v->gridSize;
    if (s->blendEnabled) {
        glEnable(GL_BLEND);
        glBlendFunc(s->blendSrc, s->blendDst);
    }
    textureBind(renderTexture);
    copyFrameToTexture();
    // these matrices stay set after the effect
    cameraApplyProjection(deformCamera);
    cameraApplyView(deformCamera);

    efxDeformStep();

    // u runs up a column over the copied height, v across the columns over the copied width;
    // the texture coordinates are s = v, t = u
    static const GLfloat corners[8] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f};
    glMap2f(GL_MAP2_VERTEX_3, 0.0f, texCoordMaxT, 3, n, 0.0f, texCoordMaxS, 3 * n, n, v->points);
    glMap2f(GL_MAP2_TEXTURE_COORD_2, 0.0f, 1.0f, 2, 2, 0.0f, 1.0f, 4, 2, corners);
    glEnable(GL_MAP2_TEXTURE_COORD_2);
    glEnable(GL_MAP2_VERTEX_3);
    glMapGrid2f(v->uSteps, 0.0f, 1.0f, v->vSteps, 0.0f, 1.0f);
    glEvalMesh2(v->meshMode, 0, v->uSteps, 0, v->vSteps);
    glDisable(GL_MAP2_VERTEX_3);
    glDisable(GL_MAP2_TEXTURE_COORD_2);
    if (s->blendEnabled) glDisable(GL_BLEND);
}
