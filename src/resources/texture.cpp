// The texture manager: loading, the size cap, uploads and the bind cache.
#include "resources/texture.h"

#include <GL/glu.h>
#include <SDL/SDL.h>
#include <malloc.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/config.h"
#include "core/report.h"
#include "core/section.h"
#include "core/text.h"
#include "platform/file.h"
#include "platform/glext.h"

TextureTable textureTable = {{}, 0, -1, -1};

static const int textureDetailSizes[] = {128, 256, 512, 1024, 2048, 4096};
#define TEXTURE_DETAIL_MAX 5

int isPowerOfTwo(int value) {
    return value > 1 && (value & (value - 1)) == 0;
}

int textureRowBytes(int width, int components) {
    return (width * components + 3) & ~3;
}

// Values outside the table are clamped once, with a warning, rather than read past it.
static int textureDetailCap() {
    int detail = config.texture_detail;
    if (detail < 0 || detail > TEXTURE_DETAIL_MAX) {
        int clamped = detail < 0 ? 0 : TEXTURE_DETAIL_MAX;
        logWarning("texture_detail %d out of range 0 to %d, using %d", detail, TEXTURE_DETAIL_MAX, clamped);
        config.texture_detail = clamped;
    }
    return textureDetailSizes[config.texture_detail];
}

static Texture* textureEntry(int index) {
    if (index < 0 || index >= textureTable.count || !textureTable.slots[index])
        fatalError("Invalid texture index %d", index);
    return textureTable.slots[index];
}

static int textureAllocate() {
    // a demo runs out of slots in some section's load: the message names that section
    if (textureTable.count >= MAX_TEXTURES) sectionError("Too many textures (limited to %d)", MAX_TEXTURES);
    Texture* t = (Texture*)calloc(1, sizeof(Texture));
    if (!t) fatalError("Out of memory");
    t->glId = -1;
    t->target = GL_TEXTURE_2D;
    int index = textureTable.count++;
    textureTable.slots[index] = t;
    textureSetFlags(index, 0);
    return index;
}

static void textureResample(const unsigned char* source, int sourceWidth, int sourceHeight, int sourcePitch,
                            unsigned char* dest, int destWidth, int destHeight, int components) {
    uint32_t step = (uint32_t)(((uint64_t)sourceWidth << 16) / (uint32_t)destWidth);
    int destPitch = textureRowBytes(destWidth, components);
    for (int y = 0; y < destHeight; y++) {
        const unsigned char* row = source + (size_t)((int64_t)y * sourceHeight / destHeight) * sourcePitch;
        unsigned char* out = dest + (size_t)y * destPitch;
        uint32_t position = step >> 1;
        for (int x = 0; x < destWidth; x++, position += step)
            memcpy(out + x * components, row + (position >> 16) * components, components);
    }
}

void textureResampleRGB(const unsigned char* source, int sourceWidth, int sourceHeight, int sourcePitch,
                        unsigned char* dest, int destWidth, int destHeight) {
    textureResample(source, sourceWidth, sourceHeight, sourcePitch, dest, destWidth, destHeight, 3);
}

void textureResampleRGBA(const unsigned char* source, int sourceWidth, int sourceHeight, int sourcePitch,
                         unsigned char* dest, int destWidth, int destHeight) {
    textureResample(source, sourceWidth, sourceHeight, sourcePitch, dest, destWidth, destHeight, 4);
}

// A decoder that believed a damaged header can hand out a surface whose fields disagree with one
// another or with its buffer; the resampler and GL would read past it.
int textureCheckSurface(const SDL_Surface* surface, char* fault, size_t faultSize) {
    const SDL_PixelFormat* format = surface->format;
    int64_t width = surface->w, height = surface->h;
    int bytesPerPixel = format->BytesPerPixel;
    if (width < 1 || height < 1) {
        snprintf(fault, faultSize, "%lld x %lld pixels", (long long)width, (long long)height);
        return 0;
    }
    if (bytesPerPixel * 8 != format->BitsPerPixel) {
        snprintf(fault, faultSize, "%d bits per pixel in %d bytes", format->BitsPerPixel, bytesPerPixel);
        return 0;
    }
    if (surface->pitch < width * bytesPerPixel) {
        snprintf(fault, faultSize, "rows of %d bytes for %lld pixels of %d bytes", surface->pitch, (long long)width,
                 bytesPerPixel);
        return 0;
    }
    uint64_t needed = (uint64_t)surface->pitch * (height - 1) + width * bytesPerPixel;
    // SDL allocates its own surfaces with malloc; one over a caller's buffer cannot be measured
    uint64_t held = (surface->flags & SDL_PREALLOC) || !surface->pixels ? needed : malloc_usable_size(surface->pixels);
    if (!surface->pixels || held < needed) {
        snprintf(fault, faultSize, "%lld x %lld pixels need %llu bytes, the buffer holds %llu", (long long)width,
                 (long long)height, (unsigned long long)needed, (unsigned long long)(surface->pixels ? held : 0));
        return 0;
    }
    return 1;
}

// The entry loaded from `path` (ignoring case) whose target is `target`, or -1.
static int textureFind(const char* path, GLenum target) {
    for (int i = 0; i < textureTable.count; i++) {
        Texture* t = textureTable.slots[i];
        if (t && t->name && t->target == target && strcasecmp(t->name, path) == 0) {
            t->users++;
            return i;
        }
    }
    return -1;
}

// Where a picture cannot be used: fatal (naming the current section, if any), or, when `reason`
// is given, its text there.
static void textureRefuse(char* reason, size_t size, const char* format, const char* path, const char* detail) {
    // during loading the section that named the picture is current, and the message names it
    if (!reason) sectionError(format, path, detail);
    snprintf(reason, size, format, path, detail);
}

// Decodes the picture into the pixel fields of `t` (pixels, surface, sizes, components, format),
// capped to texture_detail. 0 when it cannot be used, with the reason when `reason` is given
// (else fatal).
static int textureDecode(const char* path, Texture* t, char* reason, size_t reasonSize) {
    const char* error = "";
    SDL_Surface* surface = imageLoad(path, &error);
    if (!surface) {
        textureRefuse(reason, reasonSize, "Error loading '%s': %s", path, error);
        return 0;
    }
    // imageLoad hands over RGB or RGBA only
    int bits = surface->format->BitsPerPixel;
    if (surface->format->palette || (bits != 24 && bits != 32)) {
        SDL_FreeSurface(surface);
        textureRefuse(reason, reasonSize, "Unsupported format in '%s'%s", path, "");
        return 0;
    }
    char fault[160];
    if (!textureCheckSurface(surface, fault, sizeof fault)) {
        SDL_FreeSurface(surface);
        textureRefuse(reason, reasonSize, "Damaged picture '%s': %s", path, fault);
        return 0;
    }

    t->surface = surface;
    t->pixels = (unsigned char*)surface->pixels;
    t->width = t->sourceWidth = surface->w;
    t->height = t->sourceHeight = surface->h;
    t->components = surface->format->BytesPerPixel;
    int redFirst = surface->format->Rshift < surface->format->Bshift;
    if (bits == 24) t->format = redFirst ? GL_RGB : GL_BGR_EXT;
    else t->format = redFirst ? GL_RGBA : GL_BGRA_EXT;

    int cap = textureDetailCap();
    int newWidth = t->width < cap ? t->width : cap;
    int newHeight = t->height < cap ? t->height : cap;
    // GL reads the rows with four-byte alignment: a surface laid out otherwise is copied too
    if (newWidth == t->width && newHeight == t->height && surface->pitch == textureRowBytes(t->width, t->components))
        return 1;

    unsigned char* resized = (unsigned char*)malloc((size_t)textureRowBytes(newWidth, t->components) * newHeight);
    if (!resized) fatalError("Out of memory");
    textureResample((const unsigned char*)surface->pixels, t->width, t->height, surface->pitch, resized,
                    newWidth, newHeight, t->components);
    SDL_FreeSurface(surface);
    t->surface = nullptr;
    t->pixels = resized;
    t->width = newWidth;
    t->height = newHeight;
    return 1;
}

// Moves the decoded pixel fields of `from` into the entry.
static void textureTakePixels(Texture* t, const Texture* from) {
    t->surface = from->surface;
    t->pixels = from->pixels;
    t->width = from->width;
    t->height = from->height;
    t->sourceWidth = from->sourceWidth;
    t->sourceHeight = from->sourceHeight;
    t->components = from->components;
    t->format = from->format;
}

// A new entry for the picture, or -1 with the reason when `reason` is given (else fatal).
static int textureLoadNew(const char* path, char* reason, size_t reasonSize) {
    Texture decoded = {};
    if (!textureDecode(path, &decoded, reason, reasonSize)) return -1;
    int index = textureAllocate();
    Texture* t = textureTable.slots[index];
    t->name = strdup(path);
    if (!t->name) fatalError("Out of memory");
    t->users = 1;
    textureTakePixels(t, &decoded);
    return index;
}

int textureLoad(const char* path) {
    int index = textureFind(path, GL_TEXTURE_2D);
    return index >= 0 ? index : textureLoadNew(path, nullptr, 0);
}

int textureLoadIfUsable(const char* path, char* reason, size_t reasonSize) {
    int index = textureFind(path, GL_TEXTURE_2D);
    return index >= 0 ? index : textureLoadNew(path, reason, reasonSize);
}

int textureLoadRamp(const char* path) {
    int index = textureFind(path, GL_TEXTURE_1D);
    if (index >= 0) return index;
    index = textureLoadNew(path, nullptr, 0);
    textureSetFlags(index, TEX_1D);
    return index;
}

void textureSetFlags(int index, int flags) {
    Texture* t = textureEntry(index);
    t->flags = flags;
    t->minFilter = (flags & TEX_LINEAR) ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    // GL_CLAMP with linear filtering mixes the black border colour into the edge texels, a dark
    // rim round every picture; the drivers these demos were made on clamped to the edge texels,
    // and that is what a picture drawn to its edges is meant to show
    t->wrap = (flags & (TEX_CLAMP | TEX_CLAMP_TO_EDGE)) ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    t->envMode = (flags & TEX_MODULATE) ? GL_MODULATE : GL_REPLACE;
    // the GL object keeps the target it was made with
    if (t->glId == -1) t->target = (flags & TEX_1D) ? GL_TEXTURE_1D : GL_TEXTURE_2D;
}

void textureKeepPixels(int index, int keep) {
    textureEntry(index)->keepPixels = keep;
}

int textureEstimateMemory(int width, int height, int components, GLenum minFilter) {
    if (minFilter != GL_LINEAR_MIPMAP_NEAREST) return width * height * components;
    int total = 0;
    while (width > 1 || height > 1) {
        total += width * height * components;
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    return total;
}

static GLint textureInternalFormat(const Texture* t) {
    if (glCaps.textureCompression && !t->isEmpty) {
        if (t->components == 3) return GL_COMPRESSED_RGB_ARB;
        if (t->components == 4) return GL_COMPRESSED_RGBA_ARB;
    }
    return t->components;
}

static void textureFreePixels(Texture* t) {
    if (t->surface) {
        SDL_FreeSurface(t->surface);
        t->surface = nullptr;
    } else {
        free(t->pixels);
    }
    t->pixels = nullptr;
}

// A texture uploaded again keeps its GL name, so that whoever holds the slot draws the new picture.
static void textureBindNew(Texture* t) {
    GLuint id = (GLuint)t->glId;
    if (t->glId == -1) glGenTextures(1, &id);
    t->glId = (int)id;
    glBindTexture(t->target, id);
    glTexParameteri(t->target, GL_TEXTURE_MIN_FILTER, t->minFilter);
    glTexParameteri(t->target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(t->target, GL_TEXTURE_WRAP_S, t->wrap);
    glTexParameteri(t->target, GL_TEXTURE_WRAP_T, t->wrap);
}

// A ramp is one line of texels: the top row, or the column of a picture one pixel wide. It is
// never compressed: the compressed formats work in blocks of rows.
static void textureUploadRamp(Texture* t) {
    const int byColumn = t->width == 1 && t->height > 1;
    const int length = byColumn ? t->height : t->width;
    const int rowBytes = textureRowBytes(t->width, t->components);
    unsigned char* line = (unsigned char*)malloc((size_t)length * t->components);
    if (!line) fatalError("Out of memory");
    for (int i = 0; i < length; i++)
        memcpy(line + i * t->components, t->pixels + (byColumn ? (size_t)i * rowBytes : (size_t)i * t->components),
               t->components);
    t->memBytes = textureEstimateMemory(length, 1, t->components, t->minFilter);
    textureBindNew(t);
    // one texel per byte run: no row padding in a single line
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (!isPowerOfTwo(length) || (t->minFilter != GL_LINEAR && !glCaps.generateMipmap)) {
        gluBuild1DMipmaps(GL_TEXTURE_1D, t->components, length, t->format, GL_UNSIGNED_BYTE, line);
    } else {
        if (t->minFilter != GL_LINEAR) glTexParameteri(GL_TEXTURE_1D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
        glTexImage1D(GL_TEXTURE_1D, 0, t->components, length, 0, t->format, GL_UNSIGNED_BYTE, line);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    free(line);
}

static void textureUploadPicture(Texture* t) {
    t->memBytes = textureEstimateMemory(t->width, t->height, t->components, t->minFilter);
    textureBindNew(t);
    // An empty texture's storage is made without pixels where GL makes it by itself: a frame copy
    // fills it before anything reads it, and converting a render target's worth of pixels took a
    // third of a second at 1080p.
    const unsigned char* pixels = t->isEmpty ? nullptr : t->pixels;

    if (!isPowerOfTwo(t->width) || !isPowerOfTwo(t->height)) {
        gluBuild2DMipmaps(t->target, t->components, t->width, t->height, t->format, GL_UNSIGNED_BYTE, t->pixels);
    } else if (t->minFilter == GL_LINEAR) {
        glTexImage2D(t->target, 0, textureInternalFormat(t), t->width, t->height, 0, t->format,
                     GL_UNSIGNED_BYTE, pixels);
    } else if (glCaps.generateMipmap) {
        glTexParameteri(t->target, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
        glTexImage2D(t->target, 0, textureInternalFormat(t), t->width, t->height, 0, t->format,
                     GL_UNSIGNED_BYTE, pixels);
    } else {
        gluBuild2DMipmaps(t->target, t->components, t->width, t->height, t->format, GL_UNSIGNED_BYTE, t->pixels);
    }
}

// Sends the entry's pixels to GL: into a new texture, or into its own one once more.
static void textureSend(Texture* t) {
    const char* name = t->name ? t->name : "(empty)";
    GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        fatalError("Error before upload texture '%s': %s", name, (const char*)gluErrorString(error));

    if (t->target == GL_TEXTURE_1D) {
        textureUploadRamp(t);
    } else {
        textureUploadPicture(t);
    }
    error = glGetError();
    if (error != GL_NO_ERROR)
        fatalError("Error uploading texture '%s': %s", name, (const char*)gluErrorString(error));
    if (!t->keepPixels) textureFreePixels(t);
    textureResetBindCache();
}

void textureUpload(int index) {
    Texture* t = textureEntry(index);
    if (t->glId == -1) textureSend(t);
}

int textureReload(int index, char* reason, size_t reasonSize) {
    Texture* t = textureEntry(index);
    if (!t->name || t->isEmpty) return 1;
    Texture decoded = {};
    if (!textureDecode(t->name, &decoded, reason, reasonSize)) return 0;
    if (t->pixels || t->surface) textureFreePixels(t);
    textureTakePixels(t, &decoded);
    if (t->glId != -1) textureSend(t);
    return 1;
}

int textureFindAll(const char* path, int* found, int capacity) {
    int count = 0;
    for (int i = 0; i < textureTable.count && count < capacity; i++) {
        const Texture* t = textureTable.slots[i];
        if (t && t->name && sameFileName(t->name, path)) found[count++] = i;
    }
    return count;
}

void textureReleaseAll() {
    for (int i = 0; i < textureTable.count; i++) {
        if (!textureTable.slots[i]) continue;
        textureTable.slots[i]->users = 1;
        textureDelete(i);
    }
    textureTable.count = 0;
    textureResetBindCache();
}

void textureBind(int index) {
    Texture* t = textureEntry(index);
    if (t->glId != textureTable.boundId) {
        glBindTexture(t->target, (GLuint)t->glId);
        textureTable.boundId = t->glId;
    }
    if ((int)t->envMode != textureTable.boundEnvMode) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (GLint)t->envMode);
        textureTable.boundEnvMode = (int)t->envMode;
    }
}

void textureResetBindCache() {
    textureTable.boundId = -1;
    textureTable.boundEnvMode = -1;
}

int textureCreateEmpty(int width, int height, GLenum format, int components) {
    int index = textureAllocate();
    Texture* t = textureTable.slots[index];
    // black: effects sample the render textures beyond what a copy wrote (a warp's edges, a
    // deform's outer part), which must not show whatever the memory held; a large buffer is zeroed
    // by the system as it is touched, and most uploads never touch it (textureUploadPicture)
    t->pixels = (unsigned char*)calloc((size_t)textureRowBytes(width, components), (size_t)height);
    if (!t->pixels) fatalError("Out of memory");
    t->width = t->sourceWidth = width;
    t->height = t->sourceHeight = height;
    t->format = format;
    t->components = components;
    t->isEmpty = 1;
    return index;
}

void textureDelete(int index) {
    if (index < 0 || index >= textureTable.count || !textureTable.slots[index]) return;
    Texture* t = textureTable.slots[index];
    // the loading screen deletes its pictures while a played section may still draw the same file
    if (t->users > 1) {
        t->users--;
        return;
    }
    if (t->glId != -1) {
        GLuint id = (GLuint)t->glId;
        glDeleteTextures(1, &id);
        if (textureTable.boundId == t->glId) textureResetBindCache();
    }
    free(t->name);
    if (t->pixels || t->surface) textureFreePixels(t);
    free(t);
    textureTable.slots[index] = nullptr;
}

int textureMemoryUsed() {
    int total = 0;
    for (int i = 0; i < textureTable.count; i++)
        if (textureTable.slots[i]) total += textureTable.slots[i]->memBytes;
    return total;
}
