// The window and OpenGL context through SDL, and the video variable defaults.
#include "platform/video.h"

#include <SDL/SDL.h>

#include "core/config.h"
#include "core/report.h"
#include "core/state.h"
#include "platform/glext.h"
#include "platform/screen_geometry.h"

void setVideoDefaults() {
    config.gl_fullscreen = 0;
    config.gl_panoramic = 1;
    config.gl_info = 0;
    config.gl_lowquality = 0;
    config.gl_fbo = 1;
    config.gl_width = 640;
    config.gl_height = 480;
    config.gl_bpp = 32;
    config.gl_zbuffer = 16;
    config.gl_stencil = 0;
    config.gl_accum = 0;
    config.gl_multisampling = 0;
    config.gl_rttWidth = 1024;
    config.gl_rttHeight = 512;
    config.gl_gamma = 1.0f;
    aspectRatio = 16.0f / 9.0f;
}

// Must run before SDL_SetVideoMode, which reads these GL attributes when it creates the context.
// Multisampling 1 asks for 2 samples and 2 asks for 4; any other value is written back as 0, so
// the config shows that none was requested.
static void videoRequestAttributes() {
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, config.gl_zbuffer);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, config.gl_stencil);
    if (config.gl_accum) {
        SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 8);
    }
    if (config.gl_multisampling == 1) {
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 2);
    } else if (config.gl_multisampling == 2) {
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 4);
    } else {
        config.gl_multisampling = 0;
    }
}

// The order matters: SDL_Init, then the GL attributes, then SDL_SetVideoMode, and only after that
// the calls that need a live OpenGL context.
void initVideo() {
    if (SDL_Init(SDL_INIT_VIDEO) < 0) fatalError("Video initialization failed: %s", SDL_GetError());
    engine.videoStarted = 1;
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    if (!info) fatalError("Get video info failed: %s", SDL_GetError());
    SDL_ShowCursor(0);
    videoRequestAttributes();
    SDL_WM_SetCaption(config.demo_name, nullptr);

    Uint32 flags = SDL_OPENGL | SDL_HWSURFACE;
    if (config.gl_fullscreen) flags |= SDL_FULLSCREEN;
    else config.gl_bpp = info->vfmt->BitsPerPixel;
    if (!SDL_SetVideoMode(config.gl_width, config.gl_height, config.gl_bpp, flags))
        fatalError("Set video mode failed: %s", SDL_GetError());

    SDL_SetGamma(config.gl_gamma, config.gl_gamma, config.gl_gamma);
    // The stencil bit is added only when a stencil buffer was requested; with the default
    // gl_stencil of 0 it is left out.
    GLbitfield clear = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_ACCUM_BUFFER_BIT;
    if (config.gl_stencil > 0) clear |= GL_STENCIL_BUFFER_BIT;
    glClear(clear);

    // These query the driver, so they can only run once SDL_SetVideoMode has made the context
    // current.
    setupExtensions();
    if (config.gl_info) printDriverInfo();
    setDefaultState();
}

// Only the video subsystem is shut down; SDL itself is not quit here.
void closeVideo() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
