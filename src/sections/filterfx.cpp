// Filter effects on copies of the frame: box blur, glow, high-pass, motion blur, radial blur and
// radial glow. efxDeform, the evaluator warp of the same family, is in deform.cpp.
//
// Index: shared parts; efxBoxBlur; efxGlow; efxHighPassFilter; efxMotionBlur; efxRadialBlur;
// efxRadialGlow.
#include "sections/sections.h"

#include <GL/gl.h>

#include "core/config.h"
#include "core/report.h"
#include "core/section.h"
#include "platform/video.h"
#include "resources/draw.h"
#include "resources/frame.h"
#include "resources/spline.h"
#include "resources/texture.h"

struct BoxBlurData {
    float radius;  // texels; rewritten every frame when it comes from the spline
};

struct GlowData {
    float threshold[3];
    int gain;      // brightPass count: 2 * (gain / 2) + 1 times the bright parts
    float radius;  // blur radius in texels
};

struct HighPassData {
    float threshold[3];
    int gain;
};

struct MotionBlurData {
    int texture;  // the mix of the previous frames, kept from one frame to the next
    float alphaFrom;
    float alphaTo;
    int firstFrame;  // 1 until the first exec after init: the texture holds nothing of this run
};

struct RadialBlurData {
    int steps;            // number of quads
    int refreshEachStep;  // a fresh frame copy before every quad
    float alphaFrom, alphaTo;
    float lengthFrom, lengthTo;
    float centreXFrom, centreXTo;
    float centreYFrom, centreYTo;
};

// The threshold and gain of the bright pass, then the ten values of a radial blur.
struct RadialGlowData {
    float threshold[3];
    int gain;
    RadialBlurData radial;
};

// ---------------------------------------------------------------------------------------------
// Shared parts

static void filterBlendOn() {
    const Section* s = currentSection;
    if (s->blendEnabled) {
        glEnable(GL_BLEND);
        glBlendFunc(s->blendSrc, s->blendDst);
    }
}

static void filterBlendOff() {
    if (currentSection->blendEnabled) glDisable(GL_BLEND);
}

static void filterReadThreshold(float* threshold, const float* params) {
    for (int i = 0; i < 3; i++) threshold[i] = params[i];
}

// Each gain step and each radial step is a blended quad over the whole window.
#define FILTER_MAX_GAIN 256
#define FILTER_MAX_STEPS 256

// A blur radius in pixels: each doubling up to it is one more pass.
static float filterReadRadius(int index) {
    const float radius = currentSection->params[index];
    if (!(radius >= 0.0f && radius <= DRAW_MAX_BLUR_RADIUS))
        sectionError("blur radius %g out of range (0 to %d)", radius, DRAW_MAX_BLUR_RADIUS);
    return radius;
}

// Ten params: steps, refresh flag, alpha from and to, length from and to, centre x and y from,
// centre x and y to.
static void filterReadRadial(RadialBlurData* v, const float* p) {
    v->steps = sectionParamCount((int)(p - currentSection->params), "step count", 0, FILTER_MAX_STEPS);
    v->refreshEachStep = p[1] == 1.0f;
    v->alphaFrom = p[2];
    v->alphaTo = p[3];
    v->lengthFrom = p[4];
    v->lengthTo = p[5];
    v->centreXFrom = p[6];
    v->centreYFrom = p[7];
    v->centreXTo = p[8];
    v->centreYTo = p[9];
}

// The zoom quads of a radial blur from the texture bound on the active unit: quad i is enlarged
// by length * i * i / steps around the screen centre and its texture shifted towards the centre
// (cx, cy), measured from the top left.
static void filterRadialQuads(const RadialBlurData* v, float t) {
    const float length = sectionLerp(v->lengthFrom, v->lengthTo, t);
    const float cx = (1.0f - t) * v->centreXFrom + t * v->centreXTo;
    const float cy = (1.0f - t) * v->centreYFrom + t * v->centreYTo;
    const float dx = cx - 0.5f, dy = 0.5f - cy;
    const float maxS = texCoordMaxS, maxT = texCoordMaxT;
    const int refresh = v->refreshEachStep;
    if (!refresh) {
        copyFrameToTexture();
        glBegin(GL_QUADS);
    }
    for (int i = 0; i < v->steps; i++) {
        const float s = length * (float)i * ((float)i / (float)v->steps);
        const float ox = dx * s, oy = dy * s;
        if (refresh) {
            // each quad enlarges what the quads before it left
            copyFrameToTexture();
            glBegin(GL_QUADS);
        }
        glTexCoord2f(ox, maxT + oy);
        glVertex2f(-s, 1.0f + s);
        glTexCoord2f(ox, oy);
        glVertex2f(-s, -s);
        glTexCoord2f(maxS + ox, oy);
        glVertex2f(1.0f + s, -s);
        glTexCoord2f(maxS + ox, maxT + oy);
        glVertex2f(1.0f + s, 1.0f + s);
        if (refresh) glEnd();
    }
    if (!refresh) glEnd();
}

// The glows' common frame: the unfiltered picture kept in renderTexture2, the bright pass into
// renderTexture (left bound on the active unit), then the glow drawn by the caller between the two.
static void filterGlowBegin(const float* threshold, int gain) {
    textureBind(renderTexture2);
    copyFrameToTexture();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    orthoPush();
    brightPass(renderTexture, threshold[0], threshold[1], threshold[2], gain);
}

// Adds the unfiltered picture back over the glow and restores the state.
static void filterGlowEnd() {
    textureBind(renderTexture2);
    glBlendFunc(GL_ONE, GL_ONE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    drawFrameCopyQuad();
    glClear(GL_DEPTH_BUFFER_BIT);
    orthoPop();
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

// ---------------------------------------------------------------------------------------------
// efxBoxBlur: the screen blurred in place, radius fixed or from a spline

void efxBoxBlurLoad() {
    // the radius is a fixed param or the first channel of a spline
    if (currentSection->paramCount != 1 && currentSection->splineCount != 1)
        sectionError("1 param or spline needed");
    BoxBlurData* v = (BoxBlurData*)sectionAllocateVars(sizeof(BoxBlurData));
    if (currentSection->paramCount == 1) v->radius = filterReadRadius(0);
}

// The radius of this frame: the param, or the spline at the run time the exec will see.
static float filterBoxBlurRadius(const Section* s) {
    if (s->paramCount == 1) return ((const BoxBlurData*)s->vars)->radius;
    float channels[SPLINE_MAX_CHANNELS];
    splineEvaluate(s->splines[0], channels, s->runTime);
    return channels[0];
}

int efxBoxBlurCopies(const Section* section) {
    return blurScreenCopies(filterBoxBlurRadius(section));
}

void efxBoxBlurExec() {
    BoxBlurData* v = (BoxBlurData*)currentSection->vars;
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    orthoPush();
    v->radius = filterBoxBlurRadius(currentSection);
    blurScreen(renderTexture, v->radius);
    orthoPop();
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

// ---------------------------------------------------------------------------------------------
// efxGlow: the bright parts, blurred, under the unfiltered picture

void efxGlowLoad() {
    sectionCheckParams(5);
    const float* p = currentSection->params;
    GlowData* v = (GlowData*)sectionAllocateVars(sizeof(GlowData));
    filterReadThreshold(v->threshold, p);
    v->gain = sectionParamCount(3, "gain", 0, FILTER_MAX_GAIN);
    v->radius = filterReadRadius(4);
}

int efxGlowCopies(const Section* section) {
    return 2 + blurScreenCopies(((const GlowData*)section->vars)->radius);
}

void efxGlowExec() {
    const GlowData* v = (const GlowData*)currentSection->vars;
    filterGlowBegin(v->threshold, v->gain);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    blurScreen(renderTexture, v->radius);
    filterGlowEnd();
}

// ---------------------------------------------------------------------------------------------
// efxHighPassFilter: what is brighter than the threshold, amplified

void efxHighPassFilterLoad() {
    sectionCheckParams(4);
    const float* p = currentSection->params;
    HighPassData* v = (HighPassData*)sectionAllocateVars(sizeof(HighPassData));
    filterReadThreshold(v->threshold, p);
    v->gain = sectionParamCount(3, "gain", 0, FILTER_MAX_GAIN);
}

void efxHighPassFilterExec() {
    const HighPassData* v = (const HighPassData*)currentSection->vars;
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    orthoPush();
    brightPass(renderTexture, v->threshold[0], v->threshold[1], v->threshold[2], v->gain);
    orthoPop();
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

// ---------------------------------------------------------------------------------------------
// efxMotionBlur: the previous frames' mix laid over the picture, and the result kept

void efxMotionBlurLoad() {
    sectionCheckParams(2);
    MotionBlurData* v = (MotionBlurData*)sectionAllocateVars(sizeof(MotionBlurData));
    v->alphaFrom = currentSection->params[0];
    v->alphaTo = currentSection->params[1];
    v->firstFrame = 1;
    v->texture = textureCreateEmpty(config.gl_rttWidth, config.gl_rttHeight, GL_RGB, 3);
    // modulate: the quad's alpha comes from the current colour
    textureSetFlags(v->texture, TEX_LINEAR | TEX_CLAMP | TEX_MODULATE);
    textureUpload(v->texture);
}

void efxMotionBlurInit() {
    // a history left by an earlier run of the section is stale
    ((MotionBlurData*)currentSection->vars)->firstFrame = 1;
}

void efxMotionBlurExec() {
    MotionBlurData* v = (MotionBlurData*)currentSection->vars;
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    filterBlendOn();
    orthoPush();
    glColor4f(1.0f, 1.0f, 1.0f, sectionLerp(v->alphaFrom, v->alphaTo, sectionProgress()));
    textureBind(v->texture);
    if (v->firstFrame) v->firstFrame = 0;
    else drawFrameCopyQuad();
    orthoPop();
    copyFrameToTexture();
    filterBlendOff();
    glEnable(GL_DEPTH_TEST);
}

// ---------------------------------------------------------------------------------------------
// efxRadialBlur: a zoom blur towards a moving centre

void efxRadialBlurLoad() {
    sectionCheckParams(10);
    RadialBlurData* v = (RadialBlurData*)sectionAllocateVars(sizeof(RadialBlurData));
    filterReadRadial(v, currentSection->params);
}

// One copy before the quads, or one before each quad.
static int filterRadialCopies(const RadialBlurData* v) {
    return v->refreshEachStep ? v->steps : 1;
}

int efxRadialBlurCopies(const Section* section) {
    return filterRadialCopies((const RadialBlurData*)section->vars);
}

void efxRadialBlurExec() {
    const RadialBlurData* v = (const RadialBlurData*)currentSection->vars;
    const float t = sectionProgress();
    glDisable(GL_DEPTH_TEST);
    filterBlendOn();
    orthoPush();
    textureBind(renderTexture);
    glColor4f(1.0f, 1.0f, 1.0f, sectionLerp(v->alphaFrom, v->alphaTo, t));
    filterRadialQuads(v, t);
    orthoPop();
    glClear(GL_DEPTH_BUFFER_BIT);
    filterBlendOff();
    glEnable(GL_DEPTH_TEST);
}

// ---------------------------------------------------------------------------------------------
// efxRadialGlow: a zoom blur of the bright parts under the unfiltered picture

void efxRadialGlowLoad() {
    sectionCheckParams(14);
    const float* p = currentSection->params;
    RadialGlowData* v = (RadialGlowData*)sectionAllocateVars(sizeof(RadialGlowData));
    filterReadThreshold(v->threshold, p);
    v->gain = sectionParamCount(3, "gain", 0, FILTER_MAX_GAIN);
    filterReadRadial(&v->radial, p + 4);
}

int efxRadialGlowCopies(const Section* section) {
    return 2 + filterRadialCopies(&((const RadialGlowData*)section->vars)->radial);
}

void efxRadialGlowExec() {
    const RadialGlowData* v = (const RadialGlowData*)currentSection->vars;
    const Section* s = currentSection;
    const float t = sectionProgress();
    filterGlowBegin(v->threshold, v->gain);
    // blending stays on even without the blend keyword: the quads must mix, not cover
    if (s->blendEnabled) glBlendFunc(s->blendSrc, s->blendDst);
    else glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1.0f, 1.0f, 1.0f, sectionLerp(v->radial.alphaFrom, v->radial.alphaTo, t));
    filterRadialQuads(&v->radial, t);
    filterGlowEnd();
}
