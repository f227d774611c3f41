// Billboards: camera-facing textured squares, drawn in batches through vertex arrays, or one quad
// at a time with glBegin/glEnd as the reference the tests compare the batches against.
#pragma once

#include <stdint.h>

// The half-side vectors of a billboard in the current object space.
struct BillboardAxes {
    float right[3];  // size times the viewer's right direction
    float up[3];     // size times the viewer's up direction
};

// Tests only: non-zero draws every billboard quad by quad. Frames are identical either way.
extern int billboardPerQuad;

// R = size x the first and U = size x the second row of the current modelview's upper 3 x 3
// part: the viewer's right and up directions for a view without scale or shear.
void billboardAxesFromModelview(float size, BillboardAxes* axes);

// The four corners around p, each after its texture coordinate: (0, 0) at p - R + U, (1, 0) at
// p + R + U, (1, 1) at p + R - U and (0, 1) at p - R - U.
void billboardCorners(const BillboardAxes* axes, const float* p, float corners[4][3]);

// Starts a batch: depth writes off, no texture chosen yet. Blending, the alpha test and the
// depth test stay the caller's.
void billboardBegin();

// Makes `texture` the one the following billboards use, through textureBind; the billboards
// added so far are drawn first. Does nothing for the batch's current texture.
void billboardTexture(int texture);

// Adds one billboard around p with a colour of four floats (glColor4f) or four bytes
// (glColor4ubv). A texture must have been chosen.
void billboardAdd(const BillboardAxes* axes, const float* p, const float* colour);
void billboardAddBytes(const BillboardAxes* axes, const float* p, const uint8_t* colour);

// Draws what is pending and turns depth writes back on. The current colour and texture
// coordinate are left as the last billboard set them, whichever way it was drawn.
void billboardEnd();
