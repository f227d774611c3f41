// Handlers of the section types of sections/ and the count checks their load handlers share.
#pragma once

// Count checks on currentSection. Each stops through sectionError unless the count is exactly n,
// with "1 param needed", "3 params needed", "1 string needed", "2 splines needed" and so on.
void sectionCheckParams(int n);
void sectionCheckStrings(int n);
void sectionCheckSplines(int n);

// True when params[index] truncates to a whole number from `low` to `high`; NaN never does.
int sectionParamTruncInRange(int index, int low, int high);

// Colour and blend effects, and the section repeater.
void efxRepeatLoad();
void efxAccumLoad();
void efxBlackWhiteLoad();
void efxColorLoad();
void efxFaderLoad();
void efxFogLoad();
void efxMotionBlurAccumLoad();
void efxViewportLoad();

// Filter effects on frame copies.
void efxBoxBlurLoad();
void efxDeformLoad();
void efxGlowLoad();
void efxHighPassFilterLoad();
void efxMotionBlurLoad();
void efxRadialBlurLoad();
void efxRadialGlowLoad();

// Mesh warps.
void efxRenderMeshLoad();
void efxSwirlLoad();

// Pictures.
void backgroundLoad();
void imageSectionLoad();  // not imageLoad: that name is the file layer's picture decoder
void image2DLoad();
void imageMatrixLoad();
void imagePartLoad();

// Camera, light and sky box.
void cameraLoad();
void lightLoad();
void macroBoxLoad();

// 3D objects.
void objectMorphLoad();
void objectShaderLoad();
void objectMatrixLoad();

// Particles and paths.
void particleMatrixLoad();
void particleObjectLoad();
void particleTexLoad();
void paintexLoad();
void pathwayLoad();
void rayLoad();

// Music.
void soundLoad();
