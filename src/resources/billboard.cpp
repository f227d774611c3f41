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
    int pendingKind;     // colour type of the waiting quads
    int lastKind;        // colour type of the last billboard added, none before the first
    float lastColour[4];
    uint8_t lastBytes[4];
};

int billboardPerQuad = 0;

static BillboardBatch billboardBatch = {-1, 0, 0, BILLBOARD_NO_COLOUR, BILLBOARD_NO_COLOUR, {}, {}};
static float billboardVertices[BILLBOARD_BATCH_VERTICES][3];
static float billboardColours[BILLBOARD_BATCH_VERTICES][4];
static uint8_t billboardColourBytes[BILLBOARD_BATCH_VERTICES][4];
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
    const int byteColours = b->pendingKind == BILLBOARD_BYTE_COLOUR;
    glVertexPointer(3, GL_FLOAT, 0, billboardVertices);
    glTexCoordPointer(2, GL_FLOAT, 0, billboardTexCoords);
    if (byteColours) glColorPointer(4, GL_UNSIGNED_BYTE, 0, billboardColourBytes);
    else glColorPointer(4, GL_FLOAT, 0, billboardColours);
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

// Quad by quad: the colour, then each corner as texture coordinate and vertex.
static void billboardEmitQuad(const float corners[4][3]) {
    for (int i = 0; i < 4; i++) {
        glTexCoord2fv(billboardCornerTexCoords[i]);
        glVertex3fv(corners[i]);
    }
}

// The arrays' next quad, after drawing the waiting ones when the arrays are full or hold the
// other colour type. Returns its first vertex index.
static int billboardReserve(int kind) {
    BillboardBatch* b = &billboardBatch;
    if (b->pending == BILLBOARD_BATCH_QUADS || (b->pending > 0 && b->pendingKind != kind)) billboardDrawPending();
    b->pendingKind = kind;
    return b->pending++ * 4;
}

void billboardAdd(const BillboardAxes* axes, const float* p, const float* colour) {
    assert(billboardBatch.texture != -1);
    BillboardBatch* b = &billboardBatch;
    float corners[4][3];
    billboardCorners(axes, p, corners);
    b->lastKind = BILLBOARD_FLOAT_COLOUR;
    for (int k = 0; k < 4; k++) b->lastColour[k] = colour[k];
    if (billboardPerQuad) {
        if (!b->open) glBegin(GL_QUADS);
        b->open = 1;
        glColor4fv(colour);
        billboardEmitQuad(corners);
        return;
    }
    const int first = billboardReserve(BILLBOARD_FLOAT_COLOUR);
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 4; k++) {
            if (k < 3) billboardVertices[first + i][k] = corners[i][k];
            billboardColours[first + i][k] = colour[k];
        }
}

void billboardAddBytes(const BillboardAxes* axes, const float* p, const uint8_t* colour) {
    assert(billboardBatch.texture != -1);
    BillboardBatch* b = &billboardBatch;
    float corners[4][3];
    billboardCorners(axes, p, corners);
    b->lastKind = BILLBOARD_BYTE_COLOUR;
    for (int k = 0; k < 4; k++) b->lastBytes[k] = colour[k];
    if (billboardPerQuad) {
        if (!b->open) glBegin(GL_QUADS);
        b->open = 1;
        glColor4ubv(colour);
        billboardEmitQuad(corners);
        return;
    }
    const int first = billboardReserve(BILLBOARD_BYTE_COLOUR);
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 4; k++) {
            if (k < 3) billboardVertices[first + i][k] = corners[i][k];
            billboardColourBytes[first + i][k] = colour[k];
        }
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
