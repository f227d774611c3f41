// The camera section: projection and view for the 3D drawing after it in the frame.
#include "sections/sections.h"

#include "core/report.h"
#include "core/section.h"
#include "core/state.h"
#include "platform/video.h"
#include "resources/draw.h"
#include "resources/spline.h"
#include "scene/camera.h"

#define CAMERA_KEY_ROLL_CHANNELS 13  // only a key of exactly 13 channels sets the roll

struct CameraData {
    Camera* camera;
};

void cameraLoad() {
    // no spline means a fixed camera, or the free camera in debug runs
    if (currentSection->splineCount > 1) sectionError("0 or 1 splines needed");
    CameraData* v = (CameraData*)sectionAllocateVars(sizeof(CameraData));
    Camera* camera = cameraNew();
    cameraSetPosition(camera, 0.0f, 0.0f, 0.0f);
    cameraSetAngles(camera, 0.0f, 0.0f, 0.0f);
    cameraSetTarget(camera, 0.0f, 0.0f, -100.0f);
    cameraSetLens(camera, 90.0f, aspectRatio);
    cameraSetClip(camera, 0.1f, 500.0f);
    cameraSetRoll(camera, 0.0f);
    v->camera = camera;
}

// Channels by number: position 0-2, angles 3-5, target 6-8, fov 9, near 10, far 11, roll 12.
static void cameraFromSpline(Camera* camera) {
    const Spline* spline = currentSection->splines[0];
    // a key shorter than a camera key leaves the missing channels at 0
    float c[SPLINE_MAX_CHANNELS] = {};
    sectionSplineValue(0, currentSection->runTime, c);
    cameraSetPosition(camera, c[0], c[1], c[2]);
    cameraSetAngles(camera, c[3], c[4], c[5]);
    cameraSetTarget(camera, c[6], c[7], c[8]);
    cameraSetLens(camera, c[9], aspectRatio);
    cameraSetClip(camera, c[10], c[11]);
    if (spline->channelCount == CAMERA_KEY_ROLL_CHANNELS) cameraSetRoll(camera, c[12]);
}

void cameraExec() {
    Camera* camera = ((CameraData*)currentSection->vars)->camera;
    activeCamera = camera;
    if (currentSection->splineCount == 1) cameraFromSpline(camera);
    else freeCameraStep(camera, demoClock.frameTime);
    cameraApplyProjection(camera);
    cameraApplyView(camera);
    drawAxes();
}
