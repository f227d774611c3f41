// Cameras: the record, its setters and the projection and view it loads into GL.
#include "scene/camera.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <stdlib.h>

#include "core/report.h"

Camera* activeCamera = nullptr;

// Fields start zeroed, so fov and aspect stay 0 until cameraSetLens; only the clip planes get
// defaults.
Camera* cameraNew() {
    Camera* camera = (Camera*)calloc(1, sizeof(Camera));
    if (!camera) fatalError("Out of memory");
    camera->near = 0.1f;
    camera->far = 100.0f;
    return camera;
}

static void cameraSet3(float* field, float x, float y, float z) {
    field[0] = x;
    field[1] = y;
    field[2] = z;
}

void cameraSetPosition(Camera* camera, float x, float y, float z) {
    cameraSet3(camera->position, x, y, z);
}

void cameraSetTarget(Camera* camera, float x, float y, float z) {
    cameraSet3(camera->target, x, y, z);
}

void cameraSetRoll(Camera* camera, float degrees) {
    camera->roll = degrees;
}

void cameraSetAngles(Camera* camera, float x, float y, float z) {
    cameraSet3(camera->angles, x, y, z);
}

void cameraSetLens(Camera* camera, float fov, float aspect) {
    camera->fov = fov;
    camera->aspect = aspect;
}

void cameraSetClip(Camera* camera, float near, float far) {
    camera->near = near;
    camera->far = far;
}

// Call cameraSetLens first: with the zeroed fov and aspect from cameraNew, gluPerspective gets no
// usable lens.
void cameraApplyProjection(const Camera* camera) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(camera->fov, camera->aspect, camera->near, camera->far);
}

// GL multiplies each call onto the right, so vertices meet the look-at first, then the turns about
// y, z and x, then the roll, all in eye space.
void cameraApplyView(Camera* camera) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (camera->roll != 0.0f) glRotatef(-camera->roll, 0.0f, 0.0f, 1.0f);
    // the extra turns act in eye space, after the look-at has placed the eye
    glRotatef(-camera->angles[0], 1.0f, 0.0f, 0.0f);
    glRotatef(-camera->angles[2], 0.0f, 0.0f, 1.0f);
    glRotatef(-camera->angles[1], 0.0f, 1.0f, 0.0f);
    gluLookAt(camera->position[0], camera->position[1], camera->position[2], camera->target[0], camera->target[1],
              camera->target[2], 0.0, 1.0, 0.0);
    // Stored column-major, m[0], m[4], m[8] is the matrix's first row: eye x as a world direction.
    // m[2], m[6], m[10] is eye z, which points away from the view. These hold because the matrix
    // is built from rotations only.
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    cameraSet3(camera->right, m[0], m[4], m[8]);
    cameraSet3(camera->back, m[2], m[6], m[10]);
}
