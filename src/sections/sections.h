// Handlers of the section types of sections/ and the helpers their handlers share.
#pragma once

#include <stddef.h>

// Count checks on currentSection. Each stops through sectionError unless the count is exactly n,
// with "1 param needed", "3 params needed", "1 string needed", "2 splines needed" and so on.
void sectionCheckParams(int n);
void sectionCheckStrings(int n);
void sectionCheckSplines(int n);
// A file the section names must be there: else "WHAT 'PATH' not found", with a name that differs
// only in case when there is one.
void sectionCheckFound(const char* path, const char* what);

// True when params[index] truncates to a whole number from `low` to `high`; NaN never does.
int sectionParamTruncInRange(int index, int low, int high);

// The truncation of params[index] as a count that sets the work of a frame: sectionError with
// "WHAT VALUE out of range (LOW to HIGH)" unless it lies from `low` to `high`.
int sectionParamCount(int index, const char* what, int low, int high);

// The channel counts of currentSection's loaded splines against the one table of what each type
// reads: sectionError with "spline 'FILE' has N channels, M needed" ("M or K needed" where a type
// takes two counts). The loading phase runs it before each section's load handler.
void sectionCheckSplineChannels();

// Evaluates spline i of currentSection at `time`; one float per spline channel into `out`.
void sectionSplineValue(int i, float time, float* out);

// A zeroed private record of `size` bytes, stored as currentSection's vars; stops through
// sectionError when memory runs out.
void* sectionAllocateVars(size_t size);

// runTime / duration of currentSection: 0 at its start, towards 1 at its end; 0 for a section
// without duration.
float sectionProgress();

// from + (to - from) * t.
float sectionLerp(float from, float to, float t);

// Truncation towards zero that saturates instead of leaving the int range; NaN gives 0.
int sectionTruncInt(float value);

// The section repeater: builds and loads the inner section, then drives its init, exec and end.
void efxRepeatLoad();
void efxRepeatInit();
void efxRepeatExec();
void efxRepeatEnd();
void efxRepeatStep();  // the repetition schedule, the inner section's init and step

// Colour and blend effects.
void efxAccumLoad();
void efxAccumExec();
void efxBlackWhitePreload();  // the luminance texture all efxBlackWhite sections share
void efxBlackWhiteLoad();
void efxBlackWhiteExec();
void efxColorLoad();
void efxColorExec();
void efxFaderLoad();
void efxFaderExec();
void efxInverseExec();
void efxFogLoad();
void efxFogInit();            // fog on until efxFogEnd
void efxFogEnd();
void efxMotionBlurAccumLoad();
void efxMotionBlurAccumInit();  // clears the accumulation buffer
void efxMotionBlurAccumExec();
void efxViewportLoad();
void efxViewportExec();       // changes the screen geometry until the next setDefaultState

// Filter effects on frame copies.
void efxBoxBlurLoad();
void efxBoxBlurExec();
void efxDeformPreload();  // the camera all efxDeform sections share
void efxDeformLoad();
void efxDeformExec();
void efxDeformStep();  // the control points, which keep their last displacement
void efxGlowLoad();
void efxGlowExec();
void efxHighPassFilterLoad();
void efxHighPassFilterExec();
void efxMotionBlurLoad();
void efxMotionBlurInit();
void efxMotionBlurExec();
void efxRadialBlurLoad();
void efxRadialBlurExec();
void efxRadialGlowLoad();
void efxRadialGlowExec();

// Mesh warps.
void efxRenderMeshLoad();
void efxRenderMeshExec();
void efxSwirlLoad();
void efxSwirlExec();

// Pictures.
void backgroundLoad();
void backgroundExec();
void imageSectionLoad();  // not imageLoad: that name is the file layer's picture decoder
void imageSectionExec();
void image2DLoad();
void image2DExec();
void imageMatrixLoad();
void imageMatrixExec();
void imagePartLoad();
void imagePartExec();

// A picture as a quad of one unit per picture pixel, centred on the origin, top edge at +h/2;
// shared by the picture sections and paintex.
struct ImageQuad {
    int texture;
    float bounds[4];        // left -w/2, top h/2, right w/2, bottom -h/2
    float texCoords[4][2];  // (0, 0), (1, 0), (1, 1), (0, 1): t = 0 is the picture's top row
    float vertices[4][3];   // top left, top right, bottom right, bottom left
};

// Fills the quad for a picture of w x h units.
void imageQuadInit(ImageQuad* quad, int texture, float w, float h);

// Binds the quad's texture and draws it as one GL_QUADS primitive.
void imageQuadDraw(const ImageQuad* quad);

// Applies spline 0 of currentSection at `time` as scale, rotations about x, y, z and translation.
void imageTransform(float time);

// Camera, light and sky box.
void cameraLoad();
void cameraExec();   // sets activeCamera, then its projection and view
void lightLoad();
void lightExec();    // the light on, its colours and direction from the splines
void lightEnd();     // the light off
void macroBoxLoad();
void macroBoxExec();  // needs the camera of an earlier section in the frame

// 3D objects.
void objectMorphLoad();
void objectMorphExec();   // positions between the two models by the section's progress
void objectMorphStep();   // the positions only: the start model is shared with other sections
void objectShaderLoad();
void objectShaderExec();
void objectMatrixLoad();
void objectMatrixExec();  // ceil(params[1]) copies per layer, each one step further

// Multiplies the current matrix by spline i at `time`: scale (channels 0-2), rotations about x, y
// and z (3-5, degrees), translation (6-8), so that a vertex is translated first.
void applySplineTransform(float time, int i);

// objectMatrix's step for the current section, with its tweak offsets (keys 1-9 with Q and A, R,
// D in odd debug runs): translation, rotations about x, y, z, then scale.
void applyStepTransform(float time, int i);

// Particles and paths.
void particleMatrixLoad();
void particleMatrixExec();
void particleObjectLoad();
void particleObjectInit();  // every vertex unseen
void particleObjectExec();
void particleObjectStep();  // the vertices' ages
void particleTexLoad();
void particleTexExec();
void paintexLoad();
void paintexInit();  // rebuilds the picture quad
void paintexExec();
void pathwayLoad();
void pathwayInit();  // every particle back on the path, unreleased, with a new random drift
void pathwayExec();
void pathwayStep();  // releases and the physics step
void rayLoad();
void rayInit();  // back to the shape made at load
void rayExec();
void rayStep();  // the random reshapes and wanderings of the offsets

// pow(-1, bit) of the next random number: the sign of a random component.
float particleRandomSign();

// pathway's particles and when each leaves the path.
struct ParticleSystem;
struct Spline;
struct PathwayTrail {
    ParticleSystem* system;  // every particle starts inactive
    float* releaseTimes;     // particle i leaves at i steps of 1 / rate, added up in floats
    int released;            // particles 0 .. released - 1 have had their release time
    int deactivated;         // released particles that may have been deactivated since; the
                             // owner adds what its physics step reports
    float emitPoint[3];      // the path position last evaluated
};

// A trail of `count` particles of half-size `size`, released at `rate` per second.
void pathwayTrailCreate(PathwayTrail* trail, int count, float size, float rate);

// Every particle whose release time is at or before `now` and that is not active moves to the
// path's point at its release time and becomes active. Only those are evaluated on the path, and
// the released ones are looked through only after some were deactivated: a frame costs the same
// early and late in a long section.
void pathwayTrailRelease(PathwayTrail* trail, const Spline* path, float now);

// Text.
void textSectionLoad();  // the font picture and the checks; not fontInit, which is the font's
void textSectionExec();

// Music.
void soundLoad();
// start and stop of the music; not soundInit and soundClose, which are the sound layer's
void soundSectionInit();
void soundSectionEnd();
// Stops and closes the current sound section's stream and frees its file: for a demo loaded again.
void soundSectionRelease();
