// The render targets, the frame bracket and the screen-space operations the effects share.
#pragma once

#include <GL/gl.h>

extern int renderTexture, renderTexture2;  // frame-copy textures, gl_rttWidth x gl_rttHeight

// Forces low-quality mode when a render target is smaller than the window, sets the aspect
// ratio, creates the two render textures and, unless gl_fbo is 0 or the driver or the window
// settings rule it out, the off-screen frame (named in the gl_info report). Called once the
// window is open.
void setupRenderTargets();

// Frames off screen (1) or on the window (0); off screen only where setupRenderTargets made the
// framebuffer. Returns the path now in force. For benchmarks that compare the two.
int frameUseOffscreen(int offscreen);

// How many copies of the picture drawn so far the next frame will make: the next beginFrame with
// clearing draws it off screen from two on, where frames may go off screen at all. The timeline
// tells before every frame; a frame nobody told about is drawn on the window.
void frameChoosePath(int copies);

// Carries the frame drawn so far (colour, depth, stencil) to the window, where the rest of this
// frame is drawn: for what only the window has, the accumulation buffer.
void frameMoveToWindow();

// Back to the window's own buffers when a frame was left unfinished.
void frameToWindow();

// "a framebuffer object", or why the frames are drawn on the window.
const char* frameTargetReport();

// Sets the viewport, in the window's coordinates, on whichever the frame is drawn.
void frameViewport(int x, int y, int width, int height);

// Viewport for the sections, optional clear, default state.
void beginFrame(int clear);

// End-of-frame GL error check, then the low-quality stretch or the letterbox edge lines.
void presentFrame();

// glFlush and buffer swap.
void swapFrame();

// Copies the drawing viewport into the texture bound on the active unit, at its origin.
void copyFrameToTexture();

// The number of copyFrameToTexture calls since start-up, and copies that copy nothing (1) or
// copy again (0): for benchmarks that break a frame down into its copies and the rest.
unsigned frameCopiesMade();
void frameSkipCopies(int skip);

// An untextured quad slightly larger than the unit square (unit projection set).
void drawUnitQuad();

// The unit square textured with a frame copy so that the copy covers the picture exactly.
void drawFrameCopyQuad();

// Makes `unit` the active and the client-active texture unit.
void frameSelectUnit(GLenum unit);

// Enables texturing on units 0 and 1, leaving unit 1 active; endTwoUnits undoes it.
void beginTwoUnits();
void endTwoUnits();

// Keeps what is brighter than the colour and amplifies it by 1 + 2 * (passes / 2).
// Needs the unit projection, blending on and the depth test off.
void brightPass(int texture, float red, float green, float blue, int passes);
