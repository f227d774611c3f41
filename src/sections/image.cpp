// Picture sections: background, image, image2D, imageMatrix and imagePart.
#include "sections/sections.h"

#include <GL/gl.h>

#include "core/report.h"
#include "core/section.h"
#include "core/state.h"
#include "platform/video.h"
#include "resources/draw.h"
#include "resources/spline.h"
#include "resources/texture.h"

// More copies than this would stall every frame for good; a script that asks for them is wrong.
#define IMAGE_MATRIX_MAX_COPIES 65536

struct BackgroundData {
    int texture;
    float vertices[4][2];   // the unit square
    float texCoords[4][2];  // the picture's bottom row at the bottom of the screen
};

struct ImageData {
    ImageQuad quad;
    int texture;
};

struct Image2DData {
    float vertices[4][2];  // half a view high, the picture's aspect ratio wide
    float texCoords[4][2];
    int texture;
    float scaleX, scaleY, angle, x, y;  // the live transform, steered from the keyboard
};

struct ImageMatrixData {
    ImageQuad quad;
    int texture;
};

struct ImagePartData {
    ImageQuad left;  // the revealed part of the picture
    ImageQuad rest;  // the column at the boundary, stretched to the right edge
    int texture;
    GLenum wrapS, wrapT;
    float fromFraction, toFraction;
};

static const float imageUnitSquare[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
static const float imageUprightTexCoords[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

// ---------------------------------------------------------------------------------------------
// Shared parts

// The picture of strings[0], uploaded with the type's flags.
static int imageLoadPicture(int flags) {
    int texture = textureLoad(currentSection->strings[0]);
    textureSetFlags(texture, flags);
    textureUpload(texture);
    return texture;
}

// Channels the spline lacks read as 0 rather than whatever the stack held.
static void imageSplineValues(int spline, float time, float* out) {
    for (int i = 0; i < SPLINE_MAX_CHANNELS; i++) out[i] = 0.0f;
    sectionSplineValue(spline, time, out);
}

// Scale, rotations, then translation: the picture moves in its own scaled and turned frame.
static void imageTransformA(const float* c) {
    glScalef(c[0], c[1], c[2]);
    glRotatef(c[3], 1.0f, 0.0f, 0.0f);
    glRotatef(c[4], 0.0f, 1.0f, 0.0f);
    glRotatef(c[5], 0.0f, 0.0f, 1.0f);
    glTranslatef(c[6], c[7], c[8]);
}

// Translation, rotations, then scale: the step of imageMatrix places each copy from the last.
static void imageTransformB(const float* c) {
    glTranslatef(c[6], c[7], c[8]);
    glRotatef(c[3], 1.0f, 0.0f, 0.0f);
    glRotatef(c[4], 0.0f, 1.0f, 0.0f);
    glRotatef(c[5], 0.0f, 0.0f, 1.0f);
    glScalef(c[0], c[1], c[2]);
}

static void imageDrawFlatQuad(const float vertices[4][2], const float texCoords[4][2]) {
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; i++) {
        glTexCoord2fv(texCoords[i]);
        glVertex2fv(vertices[i]);
    }
    glEnd();
}

void imageQuadInit(ImageQuad* quad, int texture, float w, float h) {
    const float left = -w / 2, top = h / 2, right = w / 2, bottom = -h / 2;
    const float vertices[4][3] = {{left, top, 0}, {right, top, 0}, {right, bottom, 0}, {left, bottom, 0}};
    const float texCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    quad->texture = texture;
    quad->bounds[0] = left;
    quad->bounds[1] = top;
    quad->bounds[2] = right;
    quad->bounds[3] = bottom;
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < 3; k++) quad->vertices[i][k] = vertices[i][k];
        for (int k = 0; k < 2; k++) quad->texCoords[i][k] = texCoords[i][k];
    }
}

void imageQuadDraw(const ImageQuad* quad) {
    textureBind(quad->texture);
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; i++) {
        glTexCoord2fv(quad->texCoords[i]);
        glVertex3fv(quad->vertices[i]);
    }
    glEnd();
}

void imageTransform(float time) {
    float c[SPLINE_MAX_CHANNELS];
    imageSplineValues(0, time, c);
    imageTransformA(c);
}

static void imageQuadForPicture(ImageQuad* quad, int texture) {
    const Texture* t = textureTable.slots[texture];
    imageQuadInit(quad, texture, (float)t->sourceWidth, (float)t->sourceHeight);
}

// ---------------------------------------------------------------------------------------------
// background: the picture over the whole viewport

void backgroundLoad() {
    sectionCheckStrings(1);
    BackgroundData* v = (BackgroundData*)sectionAllocateVars(sizeof(BackgroundData));
    v->texture = imageLoadPicture(TEX_CLAMP);
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 2; k++) {
            v->vertices[i][k] = imageUnitSquare[i][k];
            v->texCoords[i][k] = imageUprightTexCoords[i][k];
        }
}

void backgroundExec() {
    const BackgroundData* v = (const BackgroundData*)currentSection->vars;
    glDisable(GL_DEPTH_TEST);
    sectionBeginBlend();
    orthoPush();
    textureBind(v->texture);
    imageDrawFlatQuad(v->vertices, v->texCoords);
    orthoPop();
    sectionEndBlend();
    glEnable(GL_DEPTH_TEST);
}

// ---------------------------------------------------------------------------------------------
// image: the picture as an object of the 3D view, moved by a spline

void imageSectionLoad() {
    sectionCheckStrings(1);
    sectionCheckSplines(1);
    ImageData* v = (ImageData*)sectionAllocateVars(sizeof(ImageData));
    v->texture = imageLoadPicture(TEX_LINEAR);
    imageQuadForPicture(&v->quad, v->texture);
}

void imageSectionExec() {
    const ImageData* v = (const ImageData*)currentSection->vars;
    glDisable(GL_DEPTH_TEST);
    sectionBeginBlend();
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    imageTransform(currentSection->runTime);
    imageQuadDraw(&v->quad);
    glPopMatrix();
    sectionEndBlend();
    glEnable(GL_DEPTH_TEST);
}

// ---------------------------------------------------------------------------------------------
// image2D: the picture in a flat view two units high, by spline or from the keyboard

void image2DLoad() {
    sectionCheckStrings(1);
    // the spline is optional: without one the picture is steered from the keyboard
    if (currentSection->splineCount > 1)
        sectionError("Found %i splines, but only needed 1", currentSection->splineCount);
    Image2DData* v = (Image2DData*)sectionAllocateVars(sizeof(Image2DData));
    v->texture = imageLoadPicture(TEX_LINEAR);
    const Texture* t = textureTable.slots[v->texture];
    const float a = (float)t->sourceWidth / (float)t->sourceHeight;
    const float vertices[4][2] = {{-a / 2, -0.5f}, {a / 2, -0.5f}, {a / 2, 0.5f}, {-a / 2, 0.5f}};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 2; k++) {
            v->vertices[i][k] = vertices[i][k];
            v->texCoords[i][k] = imageUprightTexCoords[i][k];
        }
    v->scaleX = v->scaleY = 1.0f;
}

// The held keys move, turn and scale the picture a step per frame; c prints the five values as
// a key line for a spline file.
static void image2DSteer(Image2DData* v) {
    if (keyState[SDLK_h]) v->y += 5.0f / ((float)viewHeight * v->scaleY);
    if (keyState[SDLK_n]) v->y -= 5.0f / ((float)viewHeight * v->scaleY);
    if (keyState[SDLK_b]) v->x -= 5.0f / ((float)viewWidth * v->scaleX);
    if (keyState[SDLK_m]) v->x += 5.0f / ((float)viewWidth * v->scaleX);
    if (keyState[SDLK_i]) v->angle += 1.0f;
    if (keyState[SDLK_k]) v->angle -= 1.0f;
    if (keyState[SDLK_u]) {
        v->scaleX += 0.01f;
        v->scaleY += 0.01f;
    }
    if (keyState[SDLK_j]) {
        v->scaleX -= 0.01f;
        v->scaleY -= 0.01f;
    }
    if (keyState[SDLK_r]) {
        v->scaleX = v->scaleY = 1.0f;
        v->angle = v->x = v->y = 0.0f;
    }
    if (keyState[SDLK_c]) {
        traceDebug("%f %f %f %f %f\n", v->scaleX, v->scaleY, v->angle, v->x, v->y);
        keyState[SDLK_c] = 0;  // one press, one line
    }
}

void image2DExec() {
    Image2DData* v = (Image2DData*)currentSection->vars;
    sectionBeginBlend();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-aspectRatio, aspectRatio, -1.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    if (currentSection->splineCount == 1) {
        float c[SPLINE_MAX_CHANNELS];
        imageSplineValues(0, currentSection->runTime, c);
        glTranslatef(c[3], c[4], 0.0f);
        glRotatef(c[2], 0.0f, 0.0f, 1.0f);
        glScalef(c[0], c[1], 0.0f);
    } else {
        image2DSteer(v);
        glTranslatef(v->x, v->y, 0.0f);
        glRotatef(v->angle, 0.0f, 0.0f, 1.0f);
        glScalef(v->scaleX, v->scaleY, 0.0f);
    }
    textureBind(v->texture);
    imageDrawFlatQuad(v->vertices, v->texCoords);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    sectionEndBlend();
}

// ---------------------------------------------------------------------------------------------
// imageMatrix: a chain of copies, each placed by the step transform from the one before

void imageMatrixLoad() {
    sectionCheckParams(3);
    sectionCheckStrings(1);
    sectionCheckSplines(3);
    float modulation = currentSection->params[1];
    if (modulation != 0.0f && modulation != 1.0f) sectionError("invalid modulation %g (0 or 1)", modulation);
    if (currentSection->params[0] > (float)IMAGE_MATRIX_MAX_COPIES)
        sectionError("Found %g copies, but at most %d allowed", currentSection->params[0],
                     IMAGE_MATRIX_MAX_COPIES);
    ImageMatrixData* v = (ImageMatrixData*)sectionAllocateVars(sizeof(ImageMatrixData));
    v->texture = imageLoadPicture(TEX_LINEAR | TEX_CLAMP | (modulation == 1.0f ? TEX_MODULATE : 0));
    imageQuadForPicture(&v->quad, v->texture);
}

void imageMatrixExec() {
    const ImageMatrixData* v = (const ImageMatrixData*)currentSection->vars;
    const float count = currentSection->params[0];
    const float runTime = currentSection->runTime;
    const int depthOff = currentSection->params[2] == 1.0f;
    if (depthOff) glDisable(GL_DEPTH_TEST);
    sectionBeginBlend();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    float base[SPLINE_MAX_CHANNELS], step[SPLINE_MAX_CHANNELS], colour[SPLINE_MAX_CHANNELS];
    imageSplineValues(0, runTime, base);
    imageSplineValues(1, runTime, step);
    imageTransformB(base);
    // a fractional count rounds up: the copy at i is drawn while i < count
    for (int i = 0; (float)i < count; i++) {
        drawAxes();
        imageSplineValues(2, runTime * (float)i / count, colour);
        glColor4f(colour[0], colour[1], colour[2], colour[3]);
        imageQuadDraw(&v->quad);
        imageTransformB(step);
    }
    glPopMatrix();
    sectionEndBlend();
    if (depthOff) glEnable(GL_DEPTH_TEST);
}

// ---------------------------------------------------------------------------------------------
// imagePart: the picture revealed from the left, the rest filled with the boundary column

void imagePartLoad() {
    sectionCheckParams(2);
    sectionCheckStrings(1);
    sectionCheckSplines(1);
    ImagePartData* v = (ImagePartData*)sectionAllocateVars(sizeof(ImagePartData));
    v->texture = imageLoadPicture(TEX_CLAMP);
    imageQuadForPicture(&v->left, v->texture);
    imageQuadForPicture(&v->rest, v->texture);
    // the stretched boundary column reaches the picture's edge rows without the border colour
    v->wrapS = v->wrapT = GL_CLAMP_TO_EDGE;
    v->fromFraction = currentSection->params[0];
    v->toFraction = currentSection->params[1];
}

static void imagePartDrawQuad(const ImageQuad* quad, const float texCoords[4][2]) {
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; i++) {
        glTexCoord2fv(texCoords[i]);
        glVertex3fv(quad->vertices[i]);
    }
    glEnd();
}

void imagePartExec() {
    ImagePartData* v = (ImagePartData*)currentSection->vars;
    const Section* s = currentSection;
    float f = v->fromFraction;
    if (s->duration > 0.0f) f += (v->toFraction - v->fromFraction) * s->runTime / s->duration;

    glDisable(GL_DEPTH_TEST);
    sectionBeginBlend();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    imageTransform(s->runTime);

    const float boundary = (float)textureTable.slots[v->texture]->sourceWidth * (f - 0.5f);
    v->left.vertices[1][0] = v->left.vertices[2][0] = boundary;
    v->rest.vertices[0][0] = v->rest.vertices[3][0] = boundary;
    textureBind(v->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLint)v->wrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLint)v->wrapT);
    const float leftCoords[4][2] = {{0, 0}, {f, 0}, {f, 1}, {0, 1}};
    const float restCoords[4][2] = {{f, 0}, {f, 0}, {f, 1}, {f, 1}};
    imagePartDrawQuad(&v->left, leftCoords);
    imagePartDrawQuad(&v->rest, restCoords);

    glPopMatrix();
    drawAxes();
    sectionEndBlend();
    glEnable(GL_DEPTH_TEST);
}
