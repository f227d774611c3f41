// Render targets and the frame bracket: the off-screen frame and the choice of place, begin, present
// (letterbox or low-quality stretch), swap; frame copies and the two-unit helpers.
#include "resources/frame.h"

#include <GL/glu.h>
#include <SDL/SDL.h>
#include <assert.h>

#include "core/config.h"
#include "core/report.h"
#include "core/state.h"
#include "platform/capture.h"
#include "platform/glext.h"
#include "platform/video.h"
#include "resources/texture.h"

int renderTexture = -1, renderTexture2 = -1;

// The off-screen frame. On Mesa's software rasteriser a copy for the effects out of the window's
// back buffer is drawn like a quad, while one out of a framebuffer object of the same pixel format
// as the texture is a plain copy of memory: a tenth of the time and less. The window receives the
// finished frame in one blit, which is drawn too (the window stores blue first, the framebuffer
// red first, as the render textures must) and costs about one copy out of the window. So a frame
// pays for it only when it copies at least twice: the timeline counts the copies of the frame's
// sections before each frame, and the others are drawn on the window.
//
// Mesa keeps a window's rows top first and a framebuffer object's bottom first, and a triangle
// edge snapped in the one order covers other pixels than in the other. So the frame is drawn
// upside down (clip origin at the upper left, viewports mirrored): its rows then lie as the
// window's would, and every pixel comes out as the window would draw it. The copies for the
// effects, the read for a recording and the blit onto the window turn the rows back.
struct FrameTarget {
    GLuint framebuffer;         // 0: none could be made, the sections draw on the window
    GLuint colour, depth;       // renderbuffers of the window's size and bit depths
    int offscreen;              // frames may go to the framebuffer (chosen at start-up; benchmarks switch)
    int copiesAhead;            // the copies the next frame will make (frameChoosePath)
    int copiesMade;             // copies the frame in progress has made before it needed the window
    int started;                // the path the frame in progress started on: 1 off screen
    int moved;                  // the frame in progress needs the window from now (frameMoveToWindow)
    GLuint scratch;             // a texture like the colour buffer, and a framebuffer to read it,
    GLuint scratchFramebuffer;  // for the copies into textures of another kind (luminance)
    int lastPath;               // the path of the previous frame, -1 before the first, for the trace
    int drawing;                // this frame is being drawn there now
    GLbitfield buffers;         // colour, depth and, with the window's stencil, stencil
    const char* windowReason;   // why frames go to the window, for the driver report
    int viewport[4];            // the viewport asked for, in the window's coordinates
};

static FrameTarget frameTarget = {};

// Renderbuffer formats with the window's bits, so that blending, depth tests and the copies
// give what the window gives; 0 when there is no such format.
static GLenum frameColourFormat(GLint red, GLint green, GLint blue, GLint alpha) {
    if (red != 8 || green != 8 || blue != 8) return 0;
    if (alpha == 0) return GL_RGB8;
    return alpha == 8 ? GL_RGBA8 : 0;
}

static GLenum frameDepthFormat(GLint depth, GLint stencil) {
    if (stencil == 0) {
        if (depth == 16) return GL_DEPTH_COMPONENT16;
        if (depth == 24) return GL_DEPTH_COMPONENT24;
        if (depth == 32) return GL_DEPTH_COMPONENT32;
        return 0;
    }
    if (stencil == 8 && depth == 24 && hasExtension("GL_EXT_packed_depth_stencil")) return GL_DEPTH24_STENCIL8_EXT;
    return 0;
}

static void frameReadBits(GLint bits[6]) {
    static const GLenum names[6] = {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_ALPHA_BITS, GL_DEPTH_BITS, GL_STENCIL_BITS};
    for (int i = 0; i < 6; i++) {
        bits[i] = 0;
        glGetIntegerv(names[i], &bits[i]);
    }
}

static void frameDropTarget() {
    glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (frameTarget.framebuffer) glExt.glDeleteFramebuffersEXT(1, &frameTarget.framebuffer);
    if (frameTarget.colour) glExt.glDeleteRenderbuffersEXT(1, &frameTarget.colour);
    if (frameTarget.depth) glExt.glDeleteRenderbuffersEXT(1, &frameTarget.depth);
    if (frameTarget.scratchFramebuffer) glExt.glDeleteFramebuffersEXT(1, &frameTarget.scratchFramebuffer);
    if (frameTarget.scratch) glDeleteTextures(1, &frameTarget.scratch);
    frameTarget.framebuffer = frameTarget.colour = frameTarget.depth = 0;
    frameTarget.scratch = frameTarget.scratchFramebuffer = 0;
}

// The scratch texture: the colour buffer's format, so that rows copy into it as plain memory, and
// the render targets' size, as large as any copy; with a framebuffer to read it from.
static int frameMakeScratch(GLenum colour) {
    glGenTextures(1, &frameTarget.scratch);
    glBindTexture(GL_TEXTURE_2D, frameTarget.scratch);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)colour, config.gl_rttWidth, config.gl_rttHeight, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    textureResetBindCache();
    glExt.glGenFramebuffersEXT(1, &frameTarget.scratchFramebuffer);
    glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, frameTarget.scratchFramebuffer);
    glExt.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, frameTarget.scratch, 0);
    const int complete = glExt.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return complete && glGetError() == GL_NO_ERROR;
}

// The viewport in force, mirrored while the frame is drawn upside down.
static void frameApplyViewport() {
    const int* v = frameTarget.viewport;
    if (frameTarget.drawing) glViewport(v[0], config.gl_height - v[1] - v[3], v[2], v[3]);
    else glViewport(v[0], v[1], v[2], v[3]);
}

void frameViewport(int x, int y, int width, int height) {
    frameTarget.viewport[0] = x;
    frameTarget.viewport[1] = y;
    frameTarget.viewport[2] = width;
    frameTarget.viewport[3] = height;
    frameApplyViewport();
}

// Binds the off-screen frame or the window, with the row order each is drawn in.
static void frameBindDrawing(int drawing) {
    frameTarget.drawing = drawing;
    captureRowsTopFirst = drawing;
    if (!frameTarget.framebuffer) return;
    glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, drawing ? frameTarget.framebuffer : 0);
    glExt.glClipControl(drawing ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    frameApplyViewport();
}

// Makes a renderbuffer of the window's size and attaches it to the bound framebuffer.
static GLuint frameRenderbuffer(GLenum format, GLenum attachment) {
    GLuint id = 0;
    glExt.glGenRenderbuffersEXT(1, &id);
    glExt.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, id);
    glExt.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, format, config.gl_width, config.gl_height);
    glExt.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, id);
    if (attachment == GL_DEPTH_ATTACHMENT_EXT && format == GL_DEPTH24_STENCIL8_EXT)
        glExt.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, id);
    glExt.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    return id;
}

// The reason the frame stays on the window, or null once the framebuffer is made.
static const char* frameMakeTarget() {
    if (!config.gl_fbo) return "gl_fbo 0";
    if (!glCaps.framebufferObject || !glCaps.framebufferBlit || !glCaps.clipControl)
        return "no GL_EXT_framebuffer_object, GL_EXT_framebuffer_blit and GL_ARB_clip_control";
    // the stretch reads its own corner of the window; the accumulation buffer and the samples
    // belong to the window alone
    if (config.gl_lowquality) return "gl_lowquality";
    if (config.gl_multisampling) return "gl_multisampling";
    GLint window[6];
    frameReadBits(window);
    const GLenum colour = frameColourFormat(window[0], window[1], window[2], window[3]);
    const GLenum depth = frameDepthFormat(window[4], window[5]);
    if (!colour || !depth) return "no framebuffer format with the window's bits";

    GLenum error = glGetError();
    if (error != GL_NO_ERROR) logWarning("Error in OpenGL: %s", (const char*)gluErrorString(error));
    glExt.glGenFramebuffersEXT(1, &frameTarget.framebuffer);
    glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, frameTarget.framebuffer);
    frameTarget.colour = frameRenderbuffer(colour, GL_COLOR_ATTACHMENT0_EXT);
    frameTarget.depth = frameRenderbuffer(depth, GL_DEPTH_ATTACHMENT_EXT);
    GLint made[6];
    frameReadBits(made);
    const int complete = glExt.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    const int failed = glGetError() != GL_NO_ERROR;
    int same = 1;
    for (int i = 0; i < 6; i++) same = same && made[i] == window[i];
    glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (!complete || failed || !same || !frameMakeScratch(colour)) {
        frameDropTarget();
        return "the driver gives no framebuffer like the window";
    }
    // cleared like the window at start-up: the first frame's copies may read beyond what it drew
    frameTarget.buffers = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
    if (window[5] > 0) frameTarget.buffers |= GL_STENCIL_BUFFER_BIT;
    glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, frameTarget.framebuffer);
    glClear(frameTarget.buffers);
    if (config.gl_accum) {
        // the accumulation buffer is the window's: a frame that uses it moves there, depth and all,
        // which needs buffers of the very same formats
        frameBindDrawing(1);
        frameMoveToWindow();
        if (glGetError() != GL_NO_ERROR) {
            frameDropTarget();
            return "gl_accum, and the window's depth cannot take the framebuffer's";
        }
        glClear(frameTarget.buffers);
    }
    glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return nullptr;
}

// The whole frame onto the window, its rows turned back; drawing goes on there. NEAREST copies
// the pixels exactly; the scissor test would cut the rectangle.
static void frameBlit(GLbitfield buffers) {
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    if (scissor) glDisable(GL_SCISSOR_TEST);
    glExt.glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, frameTarget.framebuffer);
    glExt.glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, 0);
    glExt.glBlitFramebufferEXT(0, 0, config.gl_width, config.gl_height, 0, config.gl_height, config.gl_width, 0,
                               buffers, GL_NEAREST);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    frameBindDrawing(0);
}

void frameMoveToWindow() {
    // from here on the frame is the window's, wherever it was drawn so far
    frameTarget.moved = 1;
    if (!frameTarget.drawing) return;
    frameBlit(frameTarget.buffers);
}

// Off screen from two copies on: the blit onto the window costs about one copy out of it.
#define FRAME_OFFSCREEN_COPIES 2

void frameChoosePath(int copies) {
    frameTarget.copiesAhead = copies;
}

int frameUseOffscreen(int offscreen) {
    frameToWindow();
    frameTarget.offscreen = offscreen && frameTarget.framebuffer != 0;
    return frameTarget.offscreen;
}

void frameToWindow() {
    frameBindDrawing(0);
}

const char* frameTargetReport() {
    if (frameTarget.offscreen) return "a framebuffer object";
    return frameTarget.windowReason ? frameTarget.windowReason : "the window, chosen by a benchmark";
}

void setupRenderTargets() {
    if (config.gl_rttWidth < config.gl_width || config.gl_rttHeight < config.gl_height)
        config.gl_lowquality = 1;
    videoComputeGeometry();
    aspectRatio = config.gl_panoramic ? 16.0f / 9.0f : 4.0f / 3.0f;

    renderTexture = textureCreateEmpty(config.gl_rttWidth, config.gl_rttHeight, GL_RGB, 3);
    textureSetFlags(renderTexture, TEX_LINEAR | TEX_CLAMP_TO_EDGE);
    textureUpload(renderTexture);
    renderTexture2 = textureCreateEmpty(config.gl_rttWidth, config.gl_rttHeight, GL_RGB, 3);
    textureSetFlags(renderTexture2, TEX_LINEAR | TEX_CLAMP_TO_EDGE);
    textureUpload(renderTexture2);

    if (frameTarget.framebuffer) frameDropTarget();
    frameTarget.drawing = 0;
    frameViewport(0, 0, config.gl_width, config.gl_height);
    const char* reason = frameMakeTarget();
    frameTarget.windowReason = reason;
    frameTarget.offscreen = reason == nullptr;
    frameTarget.copiesAhead = 0;
    frameTarget.lastPath = -1;
    if (config.debug || config.gl_info) {
        if (reason) traceDebug("render targets: the window, copied for the effects (%s)\n", reason);
        else traceDebug("render targets: a framebuffer object for the frames that copy at least twice, the window for the others\n");
    }
}

// With gl_info, the frames at which the path changes: a maker sees which frames pay for the move.
static void frameTracePath(int path) {
    if (path == frameTarget.lastPath) return;
    frameTarget.lastPath = path;
    if (config.gl_info)
        traceDebug("render targets: frame %u %s\n", (unsigned)demoClock.frameCount,
                   path ? "off screen" : "on the window");
}

void beginFrame(int clear) {
    if (clear) {
        frameTarget.started = frameTarget.offscreen && frameTarget.copiesAhead >= FRAME_OFFSCREEN_COPIES;
        frameTarget.moved = 0;
        frameTarget.copiesMade = 0;
        frameTracePath(frameTarget.started);
    } else {
        // a type that copies more than its count says would have its frame drawn where it costs more
        assert(frameTarget.copiesMade <= frameTarget.copiesAhead);
        frameTarget.copiesAhead = 0;
    }
    frameBindDrawing(clear ? frameTarget.started : frameTarget.drawing);
    if (config.gl_lowquality) frameViewport(0, 0, config.gl_rttWidth, config.gl_rttHeight);
    else frameViewport(viewX, viewY, viewWidth, viewHeight);
    if (clear) {
        GLbitfield mask = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
        if (config.gl_stencil > 0) mask |= GL_STENCIL_BUFFER_BIT;
        glClear(mask);
    }
    setDefaultState();
}

static void frameStretchLowQuality() {
    textureBind(renderTexture);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, config.gl_rttWidth, config.gl_rttHeight);
    // the depth too: the stretched quad lies at mid depth under the default depth test, and what
    // the sections drew nearer than that would punch holes into it
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (config.gl_panoramic)
        frameViewport(0, (int)((float)(config.gl_height - stretchHeight) * 0.5f), config.gl_width, stretchHeight);
    else
        frameViewport(0, 0, config.gl_width, config.gl_height);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f); glVertex2f(0.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f); glVertex2f(1.0f, 0.0f);
    glTexCoord2f(1.0f, 1.0f); glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, 1.0f); glVertex2f(0.0f, 1.0f);
    glEnd();
}

// The pixel rows just below and just above the picture band. The lines run through the rows'
// pixel centres: on a row boundary the rasteriser would pick the row below, the top row of
// the picture for the upper line.
static void frameLetterboxLines() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, config.gl_width, 0.0, config.gl_height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    frameViewport(0, 0, config.gl_width, config.gl_height);
    if (!config.gl_panoramic) return;
    glDisable(GL_TEXTURE_2D);
    if (config.debug) glColor4f(1.0f, 1.0f, 1.0f, 0.0f);
    else glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
    glBegin(GL_LINES);
    const float below = (float)viewY - 0.5f;
    const float above = (float)(viewY + viewHeight) + 0.5f;
    glVertex2f(0.0f, below);
    glVertex2f((float)viewWidth, below);
    glVertex2f(0.0f, above);
    glVertex2f((float)viewWidth, above);
    glEnd();
    glEnable(GL_TEXTURE_2D);
}

void presentFrame() {
    GLenum error = glGetError();
    if (error != GL_NO_ERROR) logWarning("Error in OpenGL: %s", (const char*)gluErrorString(error));
    // the finished frame onto the window, whole: the bands around the picture were cleared with it
    if (frameTarget.drawing) frameBlit(GL_COLOR_BUFFER_BIT);
    if (config.gl_lowquality) frameStretchLowQuality();
    else frameLetterboxLines();
}

void swapFrame() {
    glFlush();
    SDL_GL_SwapBuffers();
}

static unsigned frameCopies = 0;
static int frameCopiesSkipped = 0;

unsigned frameCopiesMade() {
    return frameCopies;
}

void frameSkipCopies(int skip) {
    frameCopiesSkipped = skip;
}

// Row by row, each to its mirrored place, into the texture bound. A copy that turns the rows
// would go through the driver's blit, which draws a quad; on Mesa's software rasteriser plain row
// copies cost a tenth of that.
static void frameCopyRowsTurned() {
    const int bottom = config.gl_height - 1 - viewY;  // where the rectangle's bottom row lies
    for (int row = 0; row < viewHeight; row++)
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, viewX, bottom - row, viewWidth, 1);
}

void copyFrameToTexture() {
    frameCopies++;
    if (!frameTarget.moved) frameTarget.copiesMade++;
    if (frameCopiesSkipped) return;
    if (!frameTarget.drawing) {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, viewX, viewY, viewWidth, viewHeight);
        return;
    }
    GLint red = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_RED_SIZE, &red);
    if (red > 0) {
        frameCopyRowsTurned();
        return;
    }
    // A luminance texture: each row would be converted by a drawn blit of its own. The rows go
    // into the scratch texture, like the frame's, and are converted from there in one copy.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, frameTarget.scratch);
    frameCopyRowsTurned();
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    glExt.glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, frameTarget.scratchFramebuffer);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, viewWidth, viewHeight);
    glExt.glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, frameTarget.framebuffer);
}

void drawUnitQuad() {
    glBegin(GL_QUADS);
    glVertex2f(-0.005f, -0.005f);
    glVertex2f(1.005f, -0.005f);
    glVertex2f(1.005f, 1.005f);
    glVertex2f(-0.005f, 1.005f);
    glEnd();
}

void drawFrameCopyQuad() {
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f); glVertex2f(0.0f, 0.0f);
    glTexCoord2f(texCoordMaxS, 0.0f); glVertex2f(1.0f, 0.0f);
    glTexCoord2f(texCoordMaxS, texCoordMaxT); glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, texCoordMaxT); glVertex2f(0.0f, 1.0f);
    glEnd();
}

void frameSelectUnit(GLenum unit) {
    glExt.glActiveTextureARB(unit);
    glExt.glClientActiveTextureARB(unit);
}

void beginTwoUnits() {
    textureResetBindCache();
    frameSelectUnit(GL_TEXTURE0_ARB);
    glEnable(GL_TEXTURE_2D);
    frameSelectUnit(GL_TEXTURE1_ARB);
    glEnable(GL_TEXTURE_2D);
}

void endTwoUnits() {
    frameSelectUnit(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_2D);
    frameSelectUnit(GL_TEXTURE0_ARB);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_2D);
    textureResetBindCache();
}
