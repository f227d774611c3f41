// The window, the OpenGL context, the screen geometry and the render targets.
#pragma once

// Screen geometry; recomputed by setDefaultState from the video variables.
extern int viewX, viewY, viewWidth, viewHeight;  // the part of the back buffer sections draw into
extern float texCoordMaxS, texCoordMaxT;         // share of a render texture a frame copy fills
extern int stretchHeight;                        // low-quality mode: height of the 16:9 band
extern float aspectRatio;                        // 16/9 panoramic, else 4/3
extern int renderTexture, renderTexture2;        // frame-copy textures, gl_rttWidth x gl_rttHeight

// Video variable defaults (not texture_detail) and aspectRatio = 16/9.
void setVideoDefaults();

// Opens the window and the context, sets up extensions, default state and render targets.
void initVideo();

// Forces low-quality mode when a render target is smaller than the window, sets the aspect
// ratio and creates the two render textures.
void setupRenderTargets();

// Computes the geometry above from the current variables.
void videoComputeGeometry();

// Closes the window (the video subsystem).
void closeVideo();
