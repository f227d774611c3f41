// The free camera: steering a camera live with the mouse and keys, to find the keys of a camera path.
#include "scene/camera.h"

#include <SDL/SDL.h>
#include <stdio.h>

#include "core/config.h"
#include "core/state.h"

#define FREE_CAMERA_ACCELERATION 50.0f  // units per second, per second of a held key
#define FREE_CAMERA_MAX_SPEED 15.0f
#define FREE_CAMERA_BRAKE 20.0f         // units per second lost every second without a key
#define FREE_CAMERA_MOUSE_SCALE 16.0f   // pixels of pointer travel per degree

// Shared by every camera section, kept across frames and sections.
float freeCameraForwardSpeed = 0.0f;
float freeCameraSideSpeed = 0.0f;

// The digit keys belong to the object tweak mode while held.
static int freeCameraDigitHeld() {
    for (int key = SDLK_1; key <= SDLK_9; key++)
        if (keyState[key]) return 1;
    return 0;
}

static float freeCameraClamp(float value, float low, float high) {
    return value < low ? low : value > high ? high : value;
}

// Clamps the speed, moves the eye and the target along `axis` by speed x dt, then brakes.
static void freeCameraMove(Camera* camera, float* speed, const float* axis, float sign, float dt) {
    if (*speed == 0.0f) return;
    *speed = freeCameraClamp(*speed, -FREE_CAMERA_MAX_SPEED, FREE_CAMERA_MAX_SPEED);
    const float step = sign * *speed * dt;
    for (int i = 0; i < 3; i++) {
        camera->position[i] += axis[i] * step;
        camera->target[i] += axis[i] * step;
    }
    const float brake = FREE_CAMERA_BRAKE * dt;
    if (*speed > brake) *speed -= brake;
    else if (*speed < -brake) *speed += brake;
    else *speed = 0.0f;
}

void freeCameraStep(Camera* camera, float dt) {
    if (!(config.debug & 1) || freeCameraDigitHeld()) return;

    int x, y;
    const Uint8 buttons = SDL_GetMouseState(&x, &y);
    SDL_WarpMouse((Uint16)(config.gl_width / 2), (Uint16)(config.gl_height / 2));

    if (keyState[SDLK_c] || (buttons & SDL_BUTTON(SDL_BUTTON_LEFT))) {
        // the thirteen channels of a camera spline key, in channel order
        printf("%f %f %f %f %f %f %f %f %f %f %f %f %f\n", camera->position[0], camera->position[1],
               camera->position[2], camera->angles[0], camera->angles[1], camera->angles[2], camera->target[0],
               camera->target[1], camera->target[2], camera->fov, camera->near, camera->far, camera->roll);
        fflush(stdout);
        keyState[SDLK_c] = 0;  // once per press; the button prints while it is down
    }

    const float dx = (float)(config.gl_width / 2 - x) / FREE_CAMERA_MOUSE_SCALE;
    const float dy = (float)(config.gl_height / 2 - y) / FREE_CAMERA_MOUSE_SCALE;
    if (dx != 0.0f || dy != 0.0f) {
        camera->angles[0] = freeCameraClamp(camera->angles[0] + dy, -90.0f, 90.0f);
        camera->angles[1] += dx;
    }

    if (keyState[SDLK_h]) freeCameraForwardSpeed += FREE_CAMERA_ACCELERATION * dt;
    if (keyState[SDLK_n]) freeCameraForwardSpeed -= FREE_CAMERA_ACCELERATION * dt;
    // forward is against the view's z axis
    freeCameraMove(camera, &freeCameraForwardSpeed, camera->back, -1.0f, dt);

    if (keyState[SDLK_b]) freeCameraSideSpeed -= FREE_CAMERA_ACCELERATION * dt;
    if (keyState[SDLK_m]) freeCameraSideSpeed += FREE_CAMERA_ACCELERATION * dt;
    freeCameraMove(camera, &freeCameraSideSpeed, camera->right, 1.0f, dt);

    if (keyState[SDLK_u]) camera->fov += 1.0f;
    if (keyState[SDLK_j]) camera->fov -= 1.0f;
    if (keyState[SDLK_i]) camera->roll -= 1.0f;
    if (keyState[SDLK_k]) camera->roll += 1.0f;
    if (keyState[SDLK_r]) {
        camera->fov = 90.0f;
        camera->roll = 0.0f;
    }
}
