// Extension discovery, entry points, the driver report and the default GL state.
#include "platform/glext.h"

#include <GL/glu.h>
#include <SDL/SDL.h>
#include <stdio.h>
#include <string.h>

#include "core/config.h"
#include "core/report.h"
#include "platform/screen_geometry.h"

// Filled by setupExtensions from GL queries, which need a current GL context. glCaps is reset
// there on each call, while a glExt slot is written only when glextFind looks up its extension in
// the GL string.
GlCaps glCaps = {};
GlEntryPoints glExt = {};

static const char GLEXT_RULE[] = "============================================================\n";

// Matches whole names only. For example, searching "GL_ARB_multisample" in "GL_ARB_multisample_x
// GL_ARB_multisample" first hits at the start, where the name ends in '_' and so fails endsWord.
// The search then goes on and accepts the second hit, which ends at '\0'. A null list or an empty
// name gives 0.
int extensionListHas(const char* list, const char* name) {
    size_t length = strlen(name);
    if (!list || length == 0) return 0;
    // Each retry starts one byte past the last hit, not past its whole length, so an occurrence
    // overlapping a rejected one is still tried.
    for (const char* at = strstr(list, name); at; at = strstr(at + 1, name)) {
        // at[-1] is read only when at is past the start of the list, since the || stops at the
        // first true test.
        int startsWord = at == list || strchr(" ,\t\n", at[-1]);
        int endsWord = at[length] == '\0' || strchr(" ,\t\n", at[length]);
        if (startsWord && endsWord) return 1;
    }
    return 0;
}

// GLX stands in for the window system here; its extensions are not the WGL ones the report
// lists, so only the GL string is searched.
int hasExtension(const char* name) {
    return extensionListHas((const char*)glGetString(GL_EXTENSIONS), name);
}

// True when the extension is listed and every one of its entry points resolves.
static int glextFind(const char* extension, const char* const* names, void** const* slots, int count) {
    // A listed extension is not enough. Every slot is looked up even after one fails, so a partly
    // resolved set can leave some pointers non-null while the flag returned is 0. Callers must
    // test the glCaps flag, not the pointers.
    if (!hasExtension(extension)) return 0;
    int all = 1;
    for (int i = 0; i < count; i++) {
        *slots[i] = SDL_GL_GetProcAddress(names[i]);
        if (!*slots[i]) all = 0;
    }
    return all;
}

static const char* glextYesNo(int flag) {
    return flag ? "yes" : "no";
}

void setupExtensions() {
    // Cleared first so that no flag from an earlier context survives a second call.
    glCaps = {};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &glCaps.maxTextureSize);
    // Queried whether or not GL_ARB_multitexture is listed.
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &glCaps.textureUnits);

    // Each names array is parallel to the slots array after it: names[i] resolves into *slots[i].
    // The counts passed below (6, 1, 2, 5, 10, 1, 1, 1) must equal the array lengths, or glextFind
    // reads past them.
    static const char* const multitextureNames[] = {
        "glActiveTextureARB", "glClientActiveTextureARB", "glMultiTexCoord2fARB",
        "glMultiTexCoord2fvARB", "glMultiTexCoord3fARB", "glMultiTexCoord3fvARB"};
    void** const multitextureSlots[] = {
        (void**)&glExt.glActiveTextureARB, (void**)&glExt.glClientActiveTextureARB,
        (void**)&glExt.glMultiTexCoord2fARB, (void**)&glExt.glMultiTexCoord2fvARB,
        (void**)&glExt.glMultiTexCoord3fARB, (void**)&glExt.glMultiTexCoord3fvARB};
    static const char* const compressionNames[] = {"glCompressedTexImage2DARB"};
    void** const compressionSlots[] = {(void**)&glExt.glCompressedTexImage2DARB};
    static const char* const vertexArrayNames[] = {"glLockArraysEXT", "glUnlockArraysEXT"};
    void** const vertexArraySlots[] = {(void**)&glExt.glLockArraysEXT, (void**)&glExt.glUnlockArraysEXT};
    static const char* const bufferNames[] = {"glGenBuffersARB", "glBindBufferARB", "glBufferDataARB",
                                              "glBufferSubDataARB", "glDeleteBuffersARB"};
    void** const bufferSlots[] = {(void**)&glExt.glGenBuffersARB, (void**)&glExt.glBindBufferARB,
                                  (void**)&glExt.glBufferDataARB, (void**)&glExt.glBufferSubDataARB,
                                  (void**)&glExt.glDeleteBuffersARB};
    static const char* const framebufferNames[] = {
        "glGenFramebuffersEXT", "glBindFramebufferEXT", "glDeleteFramebuffersEXT", "glCheckFramebufferStatusEXT",
        "glGenRenderbuffersEXT", "glBindRenderbufferEXT", "glDeleteRenderbuffersEXT", "glRenderbufferStorageEXT",
        "glFramebufferRenderbufferEXT", "glFramebufferTexture2DEXT"};
    void** const framebufferSlots[] = {
        (void**)&glExt.glGenFramebuffersEXT, (void**)&glExt.glBindFramebufferEXT,
        (void**)&glExt.glDeleteFramebuffersEXT, (void**)&glExt.glCheckFramebufferStatusEXT,
        (void**)&glExt.glGenRenderbuffersEXT, (void**)&glExt.glBindRenderbufferEXT,
        (void**)&glExt.glDeleteRenderbuffersEXT, (void**)&glExt.glRenderbufferStorageEXT,
        (void**)&glExt.glFramebufferRenderbufferEXT, (void**)&glExt.glFramebufferTexture2DEXT};
    static const char* const blitNames[] = {"glBlitFramebufferEXT"};
    void** const blitSlots[] = {(void**)&glExt.glBlitFramebufferEXT};
    static const char* const clipNames[] = {"glClipControl"};
    void** const clipSlots[] = {(void**)&glExt.glClipControl};
    static const char* const subtractNames[] = {"glBlendEquationEXT"};
    void** const subtractSlots[] = {(void**)&glExt.glBlendEquationEXT};

    glCaps.multitexture = glextFind("GL_ARB_multitexture", multitextureNames, multitextureSlots, 6);
    // Extensions tested with hasExtension alone have no entry points to resolve, so being listed
    // is all that sets their flag.
    glCaps.multisample = hasExtension("GL_ARB_multisample");
    glCaps.textureCompression = glextFind("GL_ARB_texture_compression", compressionNames, compressionSlots, 1);
    glCaps.textureCubeMap = hasExtension("GL_ARB_texture_cube_map");
    glCaps.textureEnvAdd = hasExtension("GL_ARB_texture_env_add");
    glCaps.textureEnvCombine = hasExtension("GL_ARB_texture_env_combine");
    glCaps.textureEnvDot3 = hasExtension("GL_ARB_texture_env_dot3");
    glCaps.anisotropic = hasExtension("GL_EXT_texture_filter_anisotropic");
    glCaps.compiledVertexArray = glextFind("GL_EXT_compiled_vertex_array", vertexArrayNames, vertexArraySlots, 2);
    glCaps.blendSubtract = glextFind("GL_EXT_blend_subtract", subtractNames, subtractSlots, 1);
    glCaps.generateMipmap = hasExtension("GL_SGIS_generate_mipmap");
    glCaps.vertexBufferObject = glextFind("GL_ARB_vertex_buffer_object", bufferNames, bufferSlots, 5);
    glCaps.framebufferObject = glextFind("GL_EXT_framebuffer_object", framebufferNames, framebufferSlots, 10);
    glCaps.framebufferBlit = glextFind("GL_EXT_framebuffer_blit", blitNames, blitSlots, 1);
    glCaps.clipControl = glextFind("GL_ARB_clip_control", clipNames, clipSlots, 1);
    // The two WGL rows stay "no": GLX has neither the WGL string nor pixel buffers.
    glCaps.wglExtensionsString = 0;
    glCaps.wglPbuffer = 0;

    // The debug report prints only a subset of the flags. Vertex buffer, framebuffer, blit and
    // clip control results are not shown.
    if (config.debug) {
        traceDebug("\n%s", GLEXT_RULE);
        traceDebug("Maximum texture size: %d\n", glCaps.maxTextureSize);
        traceDebug("Number of TUs: %d\n", glCaps.textureUnits);
        traceDebug("\n%s", GLEXT_RULE);
        traceDebug("GL_ARB_multitexture: %s\n", glextYesNo(glCaps.multitexture));
        traceDebug("GL_ARB_multisample: %s\n", glextYesNo(glCaps.multisample));
        traceDebug("GL_ARB_texture_compression: %s\n", glextYesNo(glCaps.textureCompression));
        traceDebug("GL_ARB_texture_cube_map: %s\n", glextYesNo(glCaps.textureCubeMap));
        traceDebug("GL_ARB_texture_env_add: %s\n", glextYesNo(glCaps.textureEnvAdd));
        traceDebug("GL_ARB_texture_env_combine: %s\n", glextYesNo(glCaps.textureEnvCombine));
        traceDebug("GL_ARB_texture_env_dot3: %s\n", glextYesNo(glCaps.textureEnvDot3));
        traceDebug("GL_EXT_texture_filter_anisotropic: %s\n", glextYesNo(glCaps.anisotropic));
        traceDebug("GL_EXT_compiled_vertex_array: %s\n", glextYesNo(glCaps.compiledVertexArray));
        traceDebug("GL_EXT_blend_subtract: %s\n", glextYesNo(glCaps.blendSubtract));
        traceDebug("GL_SGIS_generate_mipmap: %s\n", glextYesNo(glCaps.generateMipmap));
        traceDebug("WGL_EXT_extensions_string: %s\n", glextYesNo(glCaps.wglExtensionsString));
        traceDebug("WGL_ARB_pbuffer... : %s\n", glextYesNo(glCaps.wglPbuffer));
    }

    // These six capabilities are required, and any one missing ends the process through
    // fatalError. The check runs after the report, so a debug log shows which one failed.
    // Compression, multisample, anisotropic filtering, compiled vertex arrays, buffer objects,
    // framebuffers, blit and clip control stay optional, and their users must check the flag.
    if (!glCaps.multitexture || !glCaps.textureCubeMap || !glCaps.textureEnvAdd ||
        !glCaps.textureEnvCombine || !glCaps.blendSubtract || !glCaps.generateMipmap)
        fatalError("Required extension not available. OpenGL 1.5 required");
}

// Prints each name of a blank-, comma-, tab- or newline-separated list on its own line.
static void glextPrintNames(const char* list) {
    // A null list, such as a glGetString result with no context, prints nothing. Runs of
    // separators are skipped, so "a,,b" prints "a" and "b" and no empty line.
    const char* at = list;
    while (at && *at) {
        size_t skip = strspn(at, " ,\t\n");
        at += skip;
        size_t length = strcspn(at, " ,\t\n");
        if (length) traceDebug("   %.*s\n", (int)length, at);
        at += length;
    }
}

void printDriverInfo() {
    traceDebug("\n%sOpenGL driver information\n", GLEXT_RULE);
    traceDebug("vendor: %s\n", (const char*)glGetString(GL_VENDOR));
    traceDebug("renderer: %s\n", (const char*)glGetString(GL_RENDERER));
    traceDebug("version: %s\n", (const char*)glGetString(GL_VERSION));
    traceDebug("standard extensions:\n");
    glextPrintNames((const char*)glGetString(GL_EXTENSIONS));
    // No names follow this heading, matching setupExtensions, which keeps both WGL flags at "no".
    traceDebug("WGL extensions:\n");
}

void setDefaultState() {
    // glGetError returns and clears a pending error flag. Reading it here means an error left by
    // earlier code only draws a warning, instead of being blamed on the default state set below.
    GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        logWarning("Error before init OpenGL state: %s", (const char*)gluErrorString(error));
    // Both matrix stacks are reset, and the mode is left as GL_MODELVIEW for the code that draws
    // next.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Enabled only when the configuration asks for it and GL_ARB_multisample was found by
    // setupExtensions, so setupExtensions must run before this.
    if (config.gl_multisampling && glCaps.multisample) glEnable(GL_MULTISAMPLE_ARB);
    // Any error raised by the state calls above is fatal. The pending error from before them was
    // already taken at the top, so it cannot be counted here.
    error = glGetError();
    if (error != GL_NO_ERROR)
        fatalError("Error setting OpenGL default state: %s", (const char*)gluErrorString(error));
    // Reached only when the default state was set without error, since fatalError ends the
    // process.
    videoComputeGeometry();
}
