// Drawing helpers shared by the sections: unit-square projection, axis gizmo, screen blur.
#pragma once

// Saves both matrices and makes the unit square the viewport; modelview stays current.
void orthoPush();

// Restores both matrices saved by orthoPush.
void orthoPop();

// The local axes as red, green and blue lines, only while debug and timing are both on.
void drawAxes();

// The four vertices of one quad over the unit square with two taps (dx, dy) apart on units 0
// and 1; the caller brackets it with glBegin(GL_QUADS) and glEnd.
void drawTwoTapQuad(float dx, float dy);

// Blurs the drawing viewport in place through the render texture, in passes of growing offset.
// A radius above DRAW_MAX_BLUR_RADIUS blurs as that one does.
#define DRAW_MAX_BLUR_RADIUS 4096
void blurScreen(int texture, float radius);

// The frame copies blurScreen makes for the radius: two for each pair of passes.
int blurScreenCopies(float radius);
