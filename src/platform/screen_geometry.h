// The screen geometry: the part of the back buffer the sections draw into, from the video variables.
#pragma once

// Screen geometry; recomputed by setDefaultState from the video variables.
extern int viewX, viewY, viewWidth, viewHeight;  // the part of the back buffer sections draw into
extern float texCoordMaxS, texCoordMaxT;         // share of a render texture a frame copy fills
extern int stretchHeight;                        // low-quality mode: height of the 16:9 band
extern float aspectRatio;                        // 16/9 panoramic, else 4/3

// Computes the geometry above from the current variables.
void videoComputeGeometry();
