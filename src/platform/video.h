// The window, the OpenGL context, the screen geometry and the render targets.
#pragma once

// Screen geometry; recomputed by setDefaultState from the video variables.
extern int viewX, viewY, viewWidth, viewHeight;  // the part of the back buffer sections draw into
extern float texCoordMaxS, texCoordMaxT;         // share of a render texture a frame copy fills
extern int stretchHeight;                        // low-quality mode: height of the 16:9 band
extern float aspectRatio;                        // 16/9 panoramic, else 4/3

// Video variable defaults (not texture_detail) and aspectRatio = 16/9.
void setVideoDefaults();

// Opens the window and the context, sets up extensions and the default state.
void initVideo();

// Computes the geometry above from the current variables.
void videoComputeGeometry();

// Closes the window (the video subsystem).
void closeVideo();
