// The bright pass of the glow and high-pass effects: what is brighter than a colour, amplified.
#include "resources/frame.h"

#include <GL/gl.h>

#include "platform/glext.h"
#include "platform/video.h"
#include "resources/texture.h"

// One amplifying quad of the bright pass adds the texture `multiple` times, clamped, as
// `multiple` / 2 of the doubling quads would: each of those adds a value that is not negative and
// the blend clamps once white is reached, so their sum clamped once is the same 8-bit result. A
// unit's scale and the sum of 8-bit values are exact; where unit 0's scaled value clamps, the
// quad's own clamps too. Unit 0 gives the texture times scale0; unit 1 adds the texture to it (or
// keeps it) and scales the result by scale1.
struct BrightStep {
    int multiple;
    GLint scale0;
    GLint scale1;
    GLenum combine1;  // GL_ADD or GL_REPLACE
};

static const BrightStep brightSteps[] = {
    {20, 4, 4, GL_ADD},      // (4t + t) * 4
    {16, 4, 4, GL_REPLACE},  // 4t * 4
    {12, 2, 4, GL_ADD},      // (2t + t) * 4
    {10, 4, 2, GL_ADD},      // (4t + t) * 2
    {8, 1, 4, GL_ADD},       // (t + t) * 4
    {6, 2, 2, GL_ADD},       // (2t + t) * 2
    {4, 1, 2, GL_ADD},       // (t + t) * 2
    {2, 1, 1, GL_ADD},       // t + t: the doubling quad itself
};

// The texture environments of both units for one kind of amplifying quad; unit 1 stays active.
static void brightSetStep(const BrightStep* step) {
    frameSelectUnit(GL_TEXTURE0_ARB);
    if (step->scale0 == 1) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    } else {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, step->scale0);
    frameSelectUnit(GL_TEXTURE1_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, (GLint)step->combine1);
    glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, step->scale1);
}

static void brightQuad() {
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

    // passes / 2 doubling quads, drawn as few quads of larger multiples
    int remaining = 2 * (passes / 2);
    for (const BrightStep* step = brightSteps; remaining > 0; step++) {
        if (step->multiple > remaining) continue;
        brightSetStep(step);
        glBegin(GL_QUADS);
        for (; remaining >= step->multiple; remaining -= step->multiple) brightQuad();
        glEnd();
    }
    // both units as the doubling quads leave them: the caller may draw on with unit 0, and no one
    // else sets the scales or unit 0's combiner
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_ADD);
    glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, 1);
    frameSelectUnit(GL_TEXTURE0_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, 1);
    frameSelectUnit(GL_TEXTURE1_ARB);
    endTwoUnits();
}
