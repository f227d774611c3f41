// The window and the OpenGL context.
#pragma once

#include "platform/screen_geometry.h"

// Video variable defaults (not texture_detail) and aspectRatio = 16/9.
void setVideoDefaults();

// Opens the window and the context, sets up extensions and the default state.
void initVideo();

// Closes the window (the video subsystem).
void closeVideo();
