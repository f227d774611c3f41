// Render targets and the frame bracket: begin, present (letterbox or low-quality stretch), swap; frame copies.
#include "resources/frame.h"

#include <GL/glu.h>
#include <SDL/SDL.h>

#include "core/config.h"
#include "core/report.h"
#include "platform/glext.h"
#include "platform/video.h"
#include "resources/texture.h"

int renderTexture = -1, renderTexture2 = -1;

void setupRenderTargets() {
    if (config.gl_rttWidth < config.gl_width || config.gl_rttHeight < config.gl_height)
        config.gl_lowquality = 1;
    videoComputeGeometry();
    aspectRatio = config.gl_panoramic ? 16.0f / 9.0f : 4.0f / 3.0f;

    renderTexture = textureCreateEmpty(config.gl_rttWidth, config.gl_rttHeight, GL_RGB, 3);
    textureSetFlags(renderTexture, TEX_LINEAR | TEX_CLAMP_TO_EDGE);
    textureUpload(renderTexture);
    renderTexture2 = textureCreateEmpty(config.gl_rttWidth, config.gl_rttHeight, GL_RGB, 3);
    textureSetFlags(renderTexture2, TEX_LINEAR | TEX_CLAMP_TO_EDGE);
    textureUpload(renderTexture2);
}

void beginFrame(int clear) {
    if (config.gl_lowquality) glViewport(0, 0, config.gl_rttWidth, config.gl_rttHeight);
    else glViewport(viewX, viewY, viewWidth, viewHeight);
    if (clear) {
        GLbitfield mask = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
        if (config.gl_stencil > 0) mask |= GL_STENCIL_BUFFER_BIT;
        glClear(mask);
    }
    setDefaultState();
}

static void frameStretchLowQuality() {
    textureBind(renderTexture);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, config.gl_rttWidth, config.gl_rttHeight);
    // the depth too: the stretched quad lies at mid depth under the default depth test, and what
    // the sections drew nearer than that would punch holes into it
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (config.gl_panoramic)
        glViewport(0, (int)((float)(config.gl_height - stretchHeight) * 0.5f), config.gl_width, stretchHeight);
    else
        glViewport(0, 0, config.gl_width, config.gl_height);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f); glVertex2f(0.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f); glVertex2f(1.0f, 0.0f);
    glTexCoord2f(1.0f, 1.0f); glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, 1.0f); glVertex2f(0.0f, 1.0f);
    glEnd();
}

// The pixel rows just below and just above the picture band. The lines run through the rows'
// pixel centres: on a row boundary the rasteriser would pick the row below, the top row of
// the picture for the upper line.
static void frameLetterboxLines() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, config.gl_width, 0.0, config.gl_height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, config.gl_width, config.gl_height);
    if (!config.gl_panoramic) return;
    glDisable(GL_TEXTURE_2D);
    if (config.debug) glColor4f(1.0f, 1.0f, 1.0f, 0.0f);
    else glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
    glBegin(GL_LINES);
    const float below = (float)viewY - 0.5f;
    const float above = (float)(viewY + viewHeight) + 0.5f;
    glVertex2f(0.0f, below);
    glVertex2f((float)viewWidth, below);
    glVertex2f(0.0f, above);
    glVertex2f((float)viewWidth, above);
    glEnd();
    glEnable(GL_TEXTURE_2D);
}

void presentFrame() {
    GLenum error = glGetError();
    if (error != GL_NO_ERROR) logWarning("Error in OpenGL: %s", (const char*)gluErrorString(error));
    if (config.gl_lowquality) frameStretchLowQuality();
    else frameLetterboxLines();
}

void swapFrame() {
    glFlush();
    SDL_GL_SwapBuffers();
}

void copyFrameToTexture() {
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, viewX, viewY, viewWidth, viewHeight);
}

void drawUnitQuad() {
    glBegin(GL_QUADS);
    glVertex2f(-0.005f, -0.005f);
    glVertex2f(1.005f, -0.005f);
    glVertex2f(1.005f, 1.005f);
    glVertex2f(-0.005f, 1.005f);
    glEnd();
}

void drawFrameCopyQuad() {
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f); glVertex2f(0.0f, 0.0f);
    glTexCoord2f(texCoordMaxS, 0.0f); glVertex2f(1.0f, 0.0f);
    glTexCoord2f(texCoordMaxS, texCoordMaxT); glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, texCoordMaxT); glVertex2f(0.0f, 1.0f);
    glEnd();
}

static void frameSelectUnit(GLenum unit) {
    glExt.glActiveTextureARB(unit);
    glExt.glClientActiveTextureARB(unit);
}

void beginTwoUnits() {
    textureResetBindCache();
    frameSelectUnit(GL_TEXTURE0_ARB);
    glEnable(GL_TEXTURE_2D);
    frameSelectUnit(GL_TEXTURE1_ARB);
    glEnable(GL_TEXTURE_2D);
}

void endTwoUnits() {
    frameSelectUnit(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_2D);
    frameSelectUnit(GL_TEXTURE0_ARB);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_2D);
    textureResetBindCache();
}

void brightPass(int texture, float red, float green, float blue, int passes) {
    GLuint id = (GLuint)textureTable.slots[texture]->glId;
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GL_ONE, GL_ONE);
    glExt.glBlendEquationEXT(GL_FUNC_REVERSE_SUBTRACT_EXT);
    glColor4f(red, green, blue, 0.0f);
    drawUnitQuad();
    glExt.glBlendEquationEXT(GL_FUNC_ADD_EXT);

    beginTwoUnits();
    frameSelectUnit(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, id);
    copyFrameToTexture();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    frameSelectUnit(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_PREVIOUS_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_ADD);
    glBlendFunc(GL_ONE, GL_ONE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

    glBegin(GL_QUADS);
    for (int i = 0; i < passes / 2; i++) {
        const float s = texCoordMaxS, t = texCoordMaxT;
        glExt.glMultiTexCoord2fARB(GL_TEXTURE0_ARB, 0.0f, 0.0f);
        glExt.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, 0.0f, 0.0f);
        glVertex2f(0.0f, 0.0f);
        glExt.glMultiTexCoord2fARB(GL_TEXTURE0_ARB, s, 0.0f);
        glExt.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, s, 0.0f);
        glVertex2f(1.0f, 0.0f);
        glExt.glMultiTexCoord2fARB(GL_TEXTURE0_ARB, s, t);
        glExt.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, s, t);
        glVertex2f(1.0f, 1.0f);
        glExt.glMultiTexCoord2fARB(GL_TEXTURE0_ARB, 0.0f, t);
        glExt.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, 0.0f, t);
        glVertex2f(0.0f, 1.0f);
    }
    glEnd();
    endTwoUnits();
}
