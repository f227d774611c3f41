// OpenGL extensions and their entry points, the driver report and the default GL state.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

// What the driver offers; filled once by setupExtensions.
struct GlCaps {
    int maxTextureSize;
    int textureUnits;
    int multitexture;             // GL_ARB_multitexture (required)
    int multisample;              // GL_ARB_multisample
    int textureCompression;       // GL_ARB_texture_compression
    int textureCubeMap;           // GL_ARB_texture_cube_map (required)
    int textureEnvAdd;            // GL_ARB_texture_env_add (required)
    int textureEnvCombine;        // GL_ARB_texture_env_combine (required)
    int textureEnvDot3;           // GL_ARB_texture_env_dot3
    int anisotropic;              // GL_EXT_texture_filter_anisotropic
    int compiledVertexArray;      // GL_EXT_compiled_vertex_array
    int blendSubtract;            // GL_EXT_blend_subtract (required)
    int generateMipmap;           // GL_SGIS_generate_mipmap (required)
    int vertexBufferObject;       // GL_ARB_vertex_buffer_object: static vertex arrays in GL memory
    int framebufferObject;        // GL_EXT_framebuffer_object: the frame drawn off screen
    int framebufferBlit;          // GL_EXT_framebuffer_blit: that frame put on the window
    int clipControl;              // GL_ARB_clip_control: that frame drawn in the window's row order
    int wglExtensionsString;      // WGL_EXT_extensions_string: never on GLX
    int wglPbuffer;               // the four WGL pixel-buffer extensions: never on GLX
};

extern GlCaps glCaps;

// Extension entry points, fetched through SDL_GL_GetProcAddress.
struct GlEntryPoints {
    PFNGLACTIVETEXTUREARBPROC glActiveTextureARB;
    PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB;
    PFNGLMULTITEXCOORD2FARBPROC glMultiTexCoord2fARB;
    PFNGLMULTITEXCOORD2FVARBPROC glMultiTexCoord2fvARB;
    PFNGLMULTITEXCOORD3FARBPROC glMultiTexCoord3fARB;
    PFNGLMULTITEXCOORD3FVARBPROC glMultiTexCoord3fvARB;
    PFNGLCOMPRESSEDTEXIMAGE2DARBPROC glCompressedTexImage2DARB;
    PFNGLLOCKARRAYSEXTPROC glLockArraysEXT;
    PFNGLUNLOCKARRAYSEXTPROC glUnlockArraysEXT;
    PFNGLBLENDEQUATIONEXTPROC glBlendEquationEXT;
    PFNGLGENBUFFERSARBPROC glGenBuffersARB;
    PFNGLBINDBUFFERARBPROC glBindBufferARB;
    PFNGLBUFFERDATAARBPROC glBufferDataARB;
    PFNGLBUFFERSUBDATAARBPROC glBufferSubDataARB;
    PFNGLDELETEBUFFERSARBPROC glDeleteBuffersARB;
    PFNGLGENFRAMEBUFFERSEXTPROC glGenFramebuffersEXT;
    PFNGLBINDFRAMEBUFFEREXTPROC glBindFramebufferEXT;
    PFNGLDELETEFRAMEBUFFERSEXTPROC glDeleteFramebuffersEXT;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC glCheckFramebufferStatusEXT;
    PFNGLGENRENDERBUFFERSEXTPROC glGenRenderbuffersEXT;
    PFNGLBINDRENDERBUFFEREXTPROC glBindRenderbufferEXT;
    PFNGLDELETERENDERBUFFERSEXTPROC glDeleteRenderbuffersEXT;
    PFNGLRENDERBUFFERSTORAGEEXTPROC glRenderbufferStorageEXT;
    PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC glFramebufferRenderbufferEXT;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC glFramebufferTexture2DEXT;
    PFNGLBLITFRAMEBUFFEREXTPROC glBlitFramebufferEXT;
    PFNGLCLIPCONTROLPROC glClipControl;
};

extern GlEntryPoints glExt;

// True when `name` is a whole name in the extension string of the GL or the window system.
int hasExtension(const char* name);

// True when `name` is a whole, blank- or comma-separated word of `list`.
int extensionListHas(const char* list, const char* name);

// Fills glCaps and the entry points; fatal when a required extension is missing.
void setupExtensions();

// The gl_info report on standard output.
void printDriverInfo();

// Restores the default state and recomputes the screen geometry.
void setDefaultState();
