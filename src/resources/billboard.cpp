// Billboard batches: corners by the viewer's axes, drawn from static vertex arrays (no heap use
// per frame) or quad by quad.
#include "resources/billboard.h"

#include <GL/gl.h>
#include <assert.h>

#include "resources/texture.h"

// Quads per glDrawArrays; a longer batch is drawn in runs of this many, in order.
#define BILLBOARD_BATCH_QUADS 1024
#define BILLBOARD_BATCH_VERTICES (BILLBOARD_BATCH_QUADS * 4)

enum BillboardColourKind { BILLBOARD_NO_COLOUR, BILLBOARD_FLOAT_COLOUR, BILLBOARD_BYTE_COLOUR };

// State of the batch between billboardBegin and billboardEnd; written by this file only.
struct BillboardBatch {
    int texture;         // texture of the billboards added since the last bind, -1 for none
    int open;            // quad by quad: inside glBegin(GL_QUADS)
    int pending;         // quads waiting in the arrays
    int lastKind;        // colour type of the last billboard added, none before the first
    float lastColour[4];
    uint8_t lastBytes[4];
};

int billboardPerQuad = 0;

static BillboardBatch billboardBatch = {-1, 0, 0, BILLBOARD_NO_COLOUR, {}, {}};
static float billboardVertices[BILLBOARD_BATCH_VERTICES][3];
static float billboardColours[BILLBOARD_BATCH_VERTICES][4];
static float billboardTexCoords[BILLBOARD_BATCH_VERTICES][2];  // the corner pattern, repeated
static int billboardTexCoordsReady = 0;

static const float billboardCornerTexCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

void billboardAxesFromModelview(float size, BillboardAxes* axes) {
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int k = 0; k < 3; k++) {
        axes->right[k] = size * m[k * 4];
        axes->up[k] = size * m[k * 4 + 1];
    }
}

void billboardCorners(const BillboardAxes* axes, const float* p, float corners[4][3]) {
    const float* r = axes->right;
    const float* u = axes->up;
    for (int k = 0; k < 3; k++) {
        corners[0][k] = p[k] - r[k] + u[k];
        corners[1][k] = p[k] + r[k] + u[k];
        corners[2][k] = p[k] + r[k] - u[k];
        corners[3][k] = p[k] - r[k] - u[k];
    }
}

static void billboardDrawPending() {
    BillboardBatch* b = &billboardBatch;
    if (b->pending == 0) return;
    glVertexPointer(3, GL_FLOAT, 0, billboardVertices);
    glTexCoordPointer(2, GL_FLOAT, 0, billboardTexCoords);
    glColorPointer(4, GL_FLOAT, 0, billboardColours);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDrawArrays(GL_QUADS, 0, b->pending * 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    b->pending = 0;
}

// Ends the current run of quads, whichever way they are drawn.
static void billboardFlush() {
    if (billboardPerQuad) {
        if (billboardBatch.open) glEnd();
        billboardBatch.open = 0;
    } else {
        billboardDrawPending();
    }
}

void billboardBegin() {
    if (!billboardTexCoordsReady) {
        for (int i = 0; i < BILLBOARD_BATCH_VERTICES; i++) {
            billboardTexCoords[i][0] = billboardCornerTexCoords[i % 4][0];
            billboardTexCoords[i][1] = billboardCornerTexCoords[i % 4][1];
        }
        billboardTexCoordsReady = 1;
    }
    BillboardBatch* b = &billboardBatch;
    b->texture = -1;
    b->open = 0;
    b->pending = 0;
    b->lastKind = BILLBOARD_NO_COLOUR;
    glDepthMask(GL_FALSE);
}

void billboardTexture(int texture) {
    if (texture == billboardBatch.texture) return;
    billboardFlush();
    textureBind(texture);
    billboardBatch.texture = texture;
}

// Quad by quad, after the caller's colour: each corner as texture coordinate and vertex, in one
// glBegin(GL_QUADS) per run of one texture.
static void billboardEmitQuad(const BillboardAxes* axes, const float* p) {
    float corners[4][3];
    billboardCorners(axes, p, corners);
    for (int i = 0; i < 4; i++) {
        glTexCoord2fv(billboardCornerTexCoords[i]);
        glVertex3fv(corners[i]);
    }
}

static void billboardOpenQuads() {
    assert(billboardBatch.texture != -1);
    if (!billboardBatch.open) glBegin(GL_QUADS);
    billboardBatch.open = 1;
}

// Into the arrays, after drawing the waiting quads when they are full.
static void billboardStore(const BillboardAxes* axes, const float* p, const float* colour) {
    BillboardBatch* b = &billboardBatch;
    assert(b->texture != -1);
    if (b->pending == BILLBOARD_BATCH_QUADS) billboardDrawPending();
    const int first = b->pending++ * 4;
    billboardCorners(axes, p, &billboardVertices[first]);
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 4; k++) billboardColours[first + i][k] = colour[k];
}

void billboardAdd(const BillboardAxes* axes, const float* p, const float* colour) {
    BillboardBatch* b = &billboardBatch;
    b->lastKind = BILLBOARD_FLOAT_COLOUR;
    for (int k = 0; k < 4; k++) b->lastColour[k] = colour[k];
    if (billboardPerQuad) {
        billboardOpenQuads();
        glColor4fv(colour);
        billboardEmitQuad(axes, p);
    } else {
        billboardStore(axes, p, colour);
    }
}

void billboardAddBytes(const BillboardAxes* axes, const float* p, const uint8_t* colour) {
    BillboardBatch* b = &billboardBatch;
    b->lastKind = BILLBOARD_BYTE_COLOUR;
    for (int k = 0; k < 4; k++) b->lastBytes[k] = colour[k];
    if (billboardPerQuad) {
        billboardOpenQuads();
        glColor4ubv(colour);
        billboardEmitQuad(axes, p);
        return;
    }
    // GL turns a byte colour into byte / 255 on its way in; a byte colour array may take another
    // way through the driver and round differently, so the arrays hold the floats glColor4ubv makes
    float floats[4];
    for (int k = 0; k < 4; k++) floats[k] = (float)colour[k] / 255.0f;
    billboardStore(axes, p, floats);
}

void billboardEnd() {
    billboardFlush();
    BillboardBatch* b = &billboardBatch;
    // after drawing from a colour array GL leaves the current colour undefined; the sections
    // drawn later see what the quad-by-quad path leaves
    if (!billboardPerQuad && b->lastKind != BILLBOARD_NO_COLOUR) {
        if (b->lastKind == BILLBOARD_FLOAT_COLOUR) glColor4fv(b->lastColour);
        else glColor4ubv(b->lastBytes);
        glTexCoord2fv(billboardCornerTexCoords[3]);
    }
    b->texture = -1;
    glDepthMask(GL_TRUE);
}
