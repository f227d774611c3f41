// Mesh-warp effects: efxRenderMesh and efxSwirl draw the frame copy through a displaced grid.
#include "sections/sections.h"

#include <GL/gl.h>
#include <math.h>

#include "core/config.h"
#include "core/report.h"
#include "core/section.h"
#include "platform/video.h"
#include "resources/draw.h"
#include "resources/frame.h"
#include "resources/spline.h"
#include "resources/texture.h"

#define RENDER_MESH_SIZE 21  // nodes per side
#define SWIRL_SIZE 40

// One grid node; node (column c, row r) of a grid of N rows is element c * N + r. Positions are
// in the unit square of orthoPush, y = 0 at the bottom as t = 0 of a frame copy.
struct MeshNode {
    float s, t;
    float x, y;
};

struct RenderMeshData {
    MeshNode nodes[RENDER_MESH_SIZE * RENDER_MESH_SIZE];  // positions fixed, texture coordinates per frame
    int mode;                                             // the warp formula
    float fadeFrom, fadeTo;                               // colour alpha at the start and the end
};

struct SwirlData {
    MeshNode nodes[SWIRL_SIZE * SWIRL_SIZE];  // texture coordinates fixed, positions per frame
    int clearColour;                          // non-zero: clear the colour buffer before drawing
    float fadeFrom, fadeTo;
    float centreX, centreY;  // in the unit square
    float radius;
    float twist;  // radians per unit of distance inside the radius
};

static const double MESH_PI = 3.141592653589793;

// ---------------------------------------------------------------------------------------------
// Shared parts

// Copies the frame and sets the state the grid is drawn with.
static void meshBegin() {
    const Section* s = currentSection;
    textureBind(renderTexture);
    copyFrameToTexture();
    glDisable(GL_DEPTH_TEST);
    if (s->blendEnabled) {
        glEnable(GL_BLEND);
        glBlendFunc(s->blendSrc, s->blendDst);
    }
}

static void meshEnd() {
    if (currentSection->blendEnabled) glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

static void meshSendNode(const MeshNode* node) {
    glTexCoord2f(node->s, node->t);
    glVertex2f(node->x, node->y);
}

// ---------------------------------------------------------------------------------------------
// efxRenderMesh: nine texture-coordinate warps on a 21 x 21 grid

void efxRenderMeshLoad() {
    sectionCheckParams(3);
    const Section* s = currentSection;
    RenderMeshData* v = (RenderMeshData*)sectionAllocateVars(sizeof(RenderMeshData));
    // every value outside the table draws unwarped; huge ones never reach the int conversion
    v->mode = sectionParamTruncInRange(0, -1, 8) ? (int)s->params[0] : -1;
    v->fadeFrom = s->params[1];
    v->fadeTo = s->params[2];
    const int last = RENDER_MESH_SIZE - 1;
    for (int c = 0; c < RENDER_MESH_SIZE; c++)
        for (int r = 0; r < RENDER_MESH_SIZE; r++) {
            MeshNode* node = &v->nodes[c * RENDER_MESH_SIZE + r];
            // the outer cells reach a little beyond the picture
            node->x = c == 0 ? -0.05f : c == last ? 1.05f : 0.05f * (float)c;
            node->y = r == 0 ? -0.05f : r == last ? 1.05f : 0.05f * (float)r;
        }
}

// The warped texture coordinates (s, t) of node (column i, row j) at section time `time`, before
// the scaling to the copied area.
static void renderMeshWarp(int mode, int i, int j, double time, double* s, double* t) {
    const double g = i / 20.0, w = j / 20.0, h = 10.5;
    const double bpm = config.bpm;
    const double k = time * bpm / 120.0 + 100.0;
    const double p = time * bpm * MESH_PI / 120.0;
    switch (mode) {
    case 0:
        *s = g + 0.01;
        *t = w + 0.01;
        break;
    case 1:
        *s = g + (i - h) * 0.001;
        *t = w + (j - h) * 0.001;
        break;
    case 2:
        *s = g * cos((i + j - 21) / 50.0 * MESH_PI);
        *t = w * cos((i - j) / 100.0 * MESH_PI);
        break;
    case 3: {
        const double e = g + (i - h) * 0.003 - 0.5, f = w + (j - h) * 0.003 - 0.5;
        const double c = cos((i - 10) * MESH_PI / 32.0 + MESH_PI / 32.0);
        const double d = sin((j - 10) * MESH_PI / 32.0 + MESH_PI / 32.0);
        *s = c * e - d * f + 0.5;
        *t = d * e + c * f + 0.5;
        break;
    }
    case 4: {
        const double a = MESH_PI / 64.0 * sqrt((j - h) * (j - h) + (i - h) * (i - h));
        *s = cos(a) * (g - 0.5) - sin(a) * (w - 0.5) + 0.5;
        *t = sin(a) * (g - 0.5) + cos(a) * (w - 0.5) + 0.5;
        break;
    }
    case 5:
        *s = g + 0.02 * sin(21.0 * i * j * k / MESH_PI);
        *t = w + 0.02 * tan(0.01 * i * j * k);
        break;
    case 6:
        *s = g + 0.02 * sin(0.31415927 * i * sin(p));
        *t = w + 0.02 * cos(0.31415927 * j * cos(p));
        break;
    case 7: {
        // the logarithm's argument is not positive whenever cos(tan(...)) <= 0: no term then,
        // rather than a NaN sent to GL
        const double argument = sin(cos(tan(time * bpm / 120.0)));
        *s = g + 0.001 * cos(21.0 * i * j * k / MESH_PI);
        *t = w + (argument > 0.0 ? 0.01 * log(argument) : 0.0);
        break;
    }
    case 8: {
        const double m = (float)(time + 100.0);
        *s = g + 0.01 * cos(m * 21.0 * i * j / MESH_PI);
        *t = w + 0.01 * cos(0.01 * m * log(i * j + 2.0));
        break;
    }
    default:
        *s = g;
        *t = w;
        break;
    }
}

void efxRenderMeshExec() {
    RenderMeshData* v = (RenderMeshData*)currentSection->vars;
    const double time = currentSection->runTime;
    for (int i = 0; i < RENDER_MESH_SIZE; i++)
        for (int j = 0; j < RENDER_MESH_SIZE; j++) {
            MeshNode* node = &v->nodes[i * RENDER_MESH_SIZE + j];
            double s, t;
            renderMeshWarp(v->mode, i, j, time, &s, &t);
            node->s = (float)(s * texCoordMaxS);
            node->t = (float)(t * texCoordMaxT);
        }

    meshBegin();
    orthoPush();
    glColor4f(1.0f, 1.0f, 1.0f, sectionLerp(v->fadeFrom, v->fadeTo, sectionProgress()));
    glBegin(GL_QUADS);
    for (int i = 0; i < RENDER_MESH_SIZE - 1; i++)
        for (int j = 0; j < RENDER_MESH_SIZE - 1; j++) {
            const MeshNode* column = &v->nodes[i * RENDER_MESH_SIZE];
            const MeshNode* next = column + RENDER_MESH_SIZE;
            meshSendNode(&column[j]);
            meshSendNode(&next[j]);
            meshSendNode(&next[j + 1]);
            meshSendNode(&column[j + 1]);
        }
    glEnd();
    orthoPop();
    meshEnd();
}

// ---------------------------------------------------------------------------------------------
// efxSwirl: a disc of the picture twisted around a centre on a 40 x 40 grid

void efxSwirlLoad() {
    sectionCheckParams(3);
    sectionCheckSplines(1);
    const Section* s = currentSection;
    SwirlData* v = (SwirlData*)sectionAllocateVars(sizeof(SwirlData));
    // the flag is the param truncated: any value of 1 or more in size clears
    v->clearColour = fabsf(s->params[0]) >= 1.0f;
    v->fadeFrom = s->params[1];
    v->fadeTo = s->params[2];
    const int last = SWIRL_SIZE - 1;
    for (int c = 0; c < SWIRL_SIZE; c++)
        for (int r = 0; r < SWIRL_SIZE; r++) {
            MeshNode* node = &v->nodes[c * SWIRL_SIZE + r];
            node->s = (float)c / (float)last * texCoordMaxS;
            node->t = (float)r / (float)last * texCoordMaxT;
        }
}

// Moves every node by the twist and pins the frame's edges.
static void swirlPlaceNodes(SwirlData* v) {
    const int last = SWIRL_SIZE - 1;
    for (int i = 0; i < SWIRL_SIZE; i++)
        for (int j = 0; j < SWIRL_SIZE; j++) {
            MeshNode* node = &v->nodes[i * SWIRL_SIZE + j];
            const float x = (float)i / (float)last, y = (float)j / (float)last;
            const float dx = x - v->centreX, dy = y - v->centreY;
            const float d = sqrtf(dx * dx + dy * dy);
            if (d >= v->radius) {
                node->x = x;
                node->y = y;
            } else {
                const float beta = (v->radius - d) * v->twist + atan2f(dy, dx);
                node->x = v->centreX + d * cosf(beta);
                node->y = v->centreY + d * sinf(beta);
            }
            if (j == 0) node->y = 0.0f;
            if (j == last) node->y = 1.0f;
            if (i == 0) node->x = 0.0f;
            if (i == last) node->x = 1.0f;
        }
}

void efxSwirlExec() {
    SwirlData* v = (SwirlData*)currentSection->vars;
    // channels a short spline lacks read as 0, not as whatever the stack held
    float c[SPLINE_MAX_CHANNELS] = {};
    sectionSplineValue(0, currentSection->runTime, c);
    v->centreX = c[0];
    v->centreY = c[1];
    v->radius = c[2];
    v->twist = c[3];
    swirlPlaceNodes(v);

    meshBegin();
    glClear(v->clearColour ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_DEPTH_BUFFER_BIT);
    orthoPush();
    glColor4f(1.0f, 1.0f, 1.0f, sectionLerp(v->fadeFrom, v->fadeTo, sectionProgress()));
    for (int j = 0; j < SWIRL_SIZE - 1; j++) {
        glBegin(GL_QUAD_STRIP);
        for (int i = 0; i < SWIRL_SIZE - 1; i++) {
            const MeshNode* column = &v->nodes[i * SWIRL_SIZE];
            const MeshNode* next = column + SWIRL_SIZE;
            meshSendNode(&column[j]);
            meshSendNode(&column[j + 1]);
            meshSendNode(&next[j]);
            meshSendNode(&next[j + 1]);
        }
        glEnd();
    }
    orthoPop();
    meshEnd();
}
