// Colour and blend effects: they recolour the picture drawn so far or change GL state for the
// sections drawn after them.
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

struct AccumData {
    int count;  // copies drawn per frame
    float alphaFrom;
    float alphaTo;
};

struct FogData {
    GLenum mode;  // GL_LINEAR, GL_EXP or GL_EXP2
    float density;
    float start;
    float end;
    float colour[4];
};

struct ViewportData {
    int x, y;
    int width, height;  // before the one-pixel reduction
    int hasColour;      // 1 when a second spline gives a fill colour
    float colour[4];
};

struct MotionBlurAccumData {
    float factor;  // share of the previous picture kept each frame
};

// The grey copy of the frame that every efxBlackWhite section draws through.
static int colorfxLuminanceTexture = -1;

// ---------------------------------------------------------------------------------------------
// efxAccum: the frame drawn back over itself count times with the section's blending

// Each copy is a blended quad over the whole window.
#define COLORFX_MAX_COPIES 256

void efxAccumLoad() {
    sectionCheckParams(3);
    AccumData* v = (AccumData*)sectionAllocateVars(sizeof(AccumData));
    v->count = sectionParamCount(0, "copy count", 0, COLORFX_MAX_COPIES);
    v->alphaFrom = currentSection->params[1];
    v->alphaTo = currentSection->params[2];
}

void efxAccumExec() {
    const Section* s = currentSection;
    const AccumData* v = (const AccumData*)s->vars;
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    if (s->blendEnabled) {
        glEnable(GL_BLEND);
        glBlendFunc(s->blendSrc, s->blendDst);
    }
    orthoPush();
    glColor4f(1.0f, 1.0f, 1.0f, sectionLerp(v->alphaFrom, v->alphaTo, sectionProgress()));
    textureBind(renderTexture);
    copyFrameToTexture();
    // every copy is drawn from the one picture taken before the first
    for (int i = 0; i < v->count; i++) drawFrameCopyQuad();
    orthoPop();
    if (s->blendEnabled) glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

// ---------------------------------------------------------------------------------------------
// efxBlackWhite: a grey copy of the frame laid over it with a fading opacity

void efxBlackWhitePreload() {
    colorfxLuminanceTexture = textureCreateEmpty(config.gl_rttWidth, config.gl_rttHeight, GL_LUMINANCE, 1);
    textureSetFlags(colorfxLuminanceTexture, TEX_LINEAR | TEX_CLAMP);
    textureUpload(colorfxLuminanceTexture);
}

void efxBlackWhiteLoad() {
    sectionCheckParams(2);
}

void efxBlackWhiteExec() {
    const Section* s = currentSection;
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    orthoPush();
    // a copy into a luminance texture keeps the red component of each pixel
    textureBind(colorfxLuminanceTexture);
    copyFrameToTexture();
    glColor4f(1.0f, 1.0f, 1.0f, sectionLerp(s->params[0], s->params[1], sectionProgress()));
    drawFrameCopyQuad();
    orthoPop();
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

// ---------------------------------------------------------------------------------------------
// efxColor: the current colour for the sections after it, into later frames too

void efxColorLoad() {
    int count = currentSection->paramCount;
    if (count != 3 && count != 4) sectionError("3 or 4 params needed");
}

void efxColorExec() {
    const Section* s = currentSection;
    if (s->paramCount == 4) glColor4f(s->params[0], s->params[1], s->params[2], s->params[3]);
    else glColor3f(s->params[0], s->params[1], s->params[2]);
}

// ---------------------------------------------------------------------------------------------
// efxFader: a screen-sized quad whose colour and opacity move from one RGBA to another

void efxFaderLoad() {
    sectionCheckParams(8);
}

void efxFaderExec() {
    const float* p = currentSection->params;
    const float t = sectionProgress();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    orthoPush();
    glColor4f(sectionLerp(p[0], p[4], t), sectionLerp(p[1], p[5], t), sectionLerp(p[2], p[6], t),
              sectionLerp(p[3], p[7], t));
    drawUnitQuad();
    orthoPop();
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
}

// ---------------------------------------------------------------------------------------------
// efxInverse: every pixel becomes one minus its colour; it has no load, so any params pass

void efxInverseExec() {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    orthoPush();
    drawUnitQuad();
    orthoPop();
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
}

// ---------------------------------------------------------------------------------------------
// efxFog: fog on for everything drawn while the section runs, whatever its layer

void efxFogLoad() {
    const Section* s = currentSection;
    int count = s->paramCount;
    if (count != 6 && count != 7) sectionError("invalid number of params %d (6 or 7 needed)", count);
    // 0 linear, 1 exponential, 2 squared exponential; nothing in between
    float mode = s->params[4];
    if (mode != 0.0f && mode != 1.0f && mode != 2.0f) sectionError("invalid fog mode %g (0, 1 or 2)", mode);
    FogData* v = (FogData*)sectionAllocateVars(sizeof(FogData));
    for (int i = 0; i < 4; i++) v->colour[i] = s->params[i];
    if (mode == 0.0f) {
        v->mode = GL_LINEAR;
        v->start = s->params[5];
        v->end = count == 7 ? s->params[6] : 0.0f;
    } else {
        v->mode = mode == 1.0f ? GL_EXP : GL_EXP2;
        v->density = s->params[5];
    }
}

void efxFogInit() {
    const FogData* v = (const FogData*)currentSection->vars;
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, (GLint)v->mode);
    glFogfv(GL_FOG_COLOR, v->colour);
    if (v->mode == GL_LINEAR) {
        glFogf(GL_FOG_START, v->start);
        glFogf(GL_FOG_END, v->end);
    } else {
        glFogf(GL_FOG_DENSITY, v->density);
    }
}

void efxFogEnd() {
    glDisable(GL_FOG);
}

// ---------------------------------------------------------------------------------------------
// efxViewport: confines the rest of the frame's sections to a rectangle, optionally filled

void efxViewportLoad() {
    int count = currentSection->splineCount;
    if (count != 1 && count != 2) sectionError("1 or 2 splines needed");
    ViewportData* v = (ViewportData*)sectionAllocateVars(sizeof(ViewportData));
    v->hasColour = count == 2;
}

// Spline i at runTime; channels the spline lacks read as 0.
static void colorfxSplineValues(int i, float* out) {
    for (int k = 0; k < SPLINE_MAX_CHANNELS; k++) out[k] = 0.0f;
    sectionSplineValue(i, currentSection->runTime, out);
}

void efxViewportExec() {
    ViewportData* v = (ViewportData*)currentSection->vars;
    float c[SPLINE_MAX_CHANNELS];
    colorfxSplineValues(0, c);
    v->x = sectionTruncInt((float)config.gl_width * c[0]);
    v->y = sectionTruncInt((float)config.gl_height * c[1]);
    v->width = sectionTruncInt((float)config.gl_width * c[2]);
    v->height = sectionTruncInt((float)config.gl_height * c[3]);
    if (v->hasColour) {
        colorfxSplineValues(1, c);
        for (int i = 0; i < 4; i++) v->colour[i] = c[i];
    }

    // one pixel narrower and lower than the spline says; an empty rectangle stays empty rather
    // than reaching GL as a negative size, which it refuses and leaves the old viewport in force
    int width = v->width > 0 ? v->width - 1 : 0;
    int height = v->height > 0 ? v->height - 1 : 0;
    frameViewport(v->x, v->y, width, height);
    // later frame copies in this frame take the same rectangle; setDefaultState restores the
    // geometry after the sections
    viewX = v->x;
    viewY = v->y;
    viewWidth = width;
    viewHeight = height;
    texCoordMaxS = (float)width / (float)config.gl_rttWidth;
    texCoordMaxT = (float)height / (float)config.gl_rttHeight;

    if (v->hasColour) {
        glColor4f(v->colour[0], v->colour[1], v->colour[2], v->colour[3]);
        glDisable(GL_TEXTURE_2D);
        orthoPush();
        drawUnitQuad();
        orthoPop();
        glEnable(GL_TEXTURE_2D);
    }
    glClear(GL_DEPTH_BUFFER_BIT);
}

// ---------------------------------------------------------------------------------------------
// efxMotionBlurAccum: the picture mixed with the previous frames in the accumulation buffer

void efxMotionBlurAccumLoad() {
    if (!config.gl_accum) sectionError("accum buffer is not active");
    sectionCheckParams(1);
    MotionBlurAccumData* v = (MotionBlurAccumData*)sectionAllocateVars(sizeof(MotionBlurAccumData));
    v->factor = currentSection->params[0];
}

void efxMotionBlurAccumInit() {
    glClear(GL_ACCUM_BUFFER_BIT);
}

void efxMotionBlurAccumExec() {
    const MotionBlurAccumData* v = (const MotionBlurAccumData*)currentSection->vars;
    frameMoveToWindow();
    glAccum(GL_MULT, v->factor);
    glAccum(GL_ACCUM, 1.0f - v->factor);
    glAccum(GL_RETURN, 1.0f);
}
