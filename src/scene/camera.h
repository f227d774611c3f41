// Cameras: a perspective projection and a look-at view, for the camera section and the effects
// that need a view of their own.
#pragma once

struct Camera;

// Set by a camera section during the frame; the timeline clears it before the sections draw.
extern Camera* activeCamera;

// Fields in this order; `back` and `right` are written by cameraApplyView only.
struct Camera {
    float position[3];  // the eye
    float target[3];    // the point looked at
    float roll;         // degrees about the view axis, applied first
    float angles[3];    // degrees about x (pitch), y (yaw) and z, applied in eye space
    float back[3];      // the view's z axis in world coordinates, from the last cameraApplyView
    float right[3];     // the view's x axis in world coordinates, likewise
    float fov;          // vertical field of view, degrees
    float aspect;       // width / height
    float near;
    float far;
};

// A zeroed camera with near 0.1 and far 100, kept for the program's life.
Camera* cameraNew();

void cameraSetPosition(Camera* camera, float x, float y, float z);
void cameraSetTarget(Camera* camera, float x, float y, float z);
void cameraSetRoll(Camera* camera, float degrees);
void cameraSetAngles(Camera* camera, float x, float y, float z);
void cameraSetLens(Camera* camera, float fov, float aspect);
void cameraSetClip(Camera* camera, float near, float far);

// Loads the perspective projection; the matrix mode stays GL_PROJECTION. Call before the view.
void cameraApplyProjection(const Camera* camera);

// Loads the view into the modelview matrix and reads `back` and `right` back from it.
void cameraApplyView(Camera* camera);

// Free camera speeds, units per second; shared by every camera section and kept across frames.
extern float freeCameraForwardSpeed, freeCameraSideSpeed;

// One frame of mouse and key steering, in debug runs (odd `debug`) while no digit key is held:
// pointer to the window centre, c or the left button prints a camera spline key, mouse look,
// h/n forward and back, b/m sideways, u/j field of view, i/k roll, r resets both.
void freeCameraStep(Camera* camera, float dt);
