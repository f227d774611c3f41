// Shared drawing helpers: the unit-square projection, the axis gizmo and the two-tap blur.
#include "resources/draw.h"

#include <GL/gl.h>

#include "core/config.h"
#include "platform/glext.h"
#include "platform/video.h"
#include "resources/frame.h"
#include "resources/texture.h"

void orthoPush() {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void orthoPop() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void drawAxes() {
    if (!config.debug || !config.timing) return;
    glDisable(GL_TEXTURE_2D);
    glLineWidth(3.0f);
    glBegin(GL_LINES);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(1.0f, 0.0f, 0.0f);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 1.0f, 0.0f);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 1.0f);
    glEnd();
    glLineWidth(1.0f);
    glEnable(GL_TEXTURE_2D);
}

static void drawTwoTapVertex(float s0, float t0, float s1, float t1, float x, float y) {
    glExt.glMultiTexCoord2fARB(GL_TEXTURE0_ARB, s0, t0);
    glExt.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, s1, t1);
    glVertex2f(x, y);
}

void drawTwoTapQuad(float dx, float dy) {
    const float s = texCoordMaxS, t = texCoordMaxT;
    drawTwoTapVertex(dx, dy, -dx, -dy, 0.0f, 0.0f);
    drawTwoTapVertex(s, dy, s - dx, -dy, 1.0f, 0.0f);
    drawTwoTapVertex(s, t, s - dx, t - dy, 1.0f, 1.0f);
    drawTwoTapVertex(dx, t, -dx, t - dy, 0.0f, 1.0f);
}

// Copies the frame into the texture on unit 1 and draws one averaging pass over it.
static void drawBlurPass(float dx, float dy) {
    copyFrameToTexture();
    glBegin(GL_QUADS);
    drawTwoTapQuad(dx, dy);
    glEnd();
}

// Offsets past the largest render target only add passes; a spline may give any radius.
static float drawClampBlurRadius(float radius) {
    return radius > DRAW_MAX_BLUR_RADIUS ? DRAW_MAX_BLUR_RADIUS : radius;
}

// The offset of the pair of passes after the one at `d`: doubled, the last one cut to the radius;
// 0 once the radius is reached (at once for a radius of 1 or less, or NaN).
static float drawNextBlurOffset(float d, float radius) {
    if (!(d < radius)) return 0.0f;
    return d * 2.0f < radius ? d * 2.0f : radius;
}

int blurScreenCopies(float radius) {
    radius = drawClampBlurRadius(radius);
    int copies = 2;
    for (float d = drawNextBlurOffset(1.0f, radius); d > 0.0f; d = drawNextBlurOffset(d, radius)) copies += 2;
    return copies;
}

void blurScreen(int texture, float radius) {
    static const GLfloat half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    GLuint id = (GLuint)textureTable.slots[texture]->glId;
    beginTwoUnits();
    glExt.glActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glExt.glActiveTextureARB(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, half);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_INTERPOLATE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_PREVIOUS_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB_ARB, GL_CONSTANT_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, GL_CONSTANT_ARB);
    glColor4f(1.0f, 1.0f, 1.0f, 0.33f);

    const float u = 1.0f / (float)config.gl_rttWidth;
    const float v = 1.0f / (float)config.gl_rttHeight;
    drawBlurPass(u, 0.0f);
    drawBlurPass(0.0f, v);
    radius = drawClampBlurRadius(radius);
    for (float d = drawNextBlurOffset(1.0f, radius); d > 0.0f; d = drawNextBlurOffset(d, radius)) {
        drawBlurPass(d * u, 0.0f);
        drawBlurPass(0.0f, d * v);
    }
    endTwoUnits();
}
