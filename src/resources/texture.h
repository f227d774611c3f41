// The texture manager: one table of slots, sharing by file name, the size cap and the bind cache.
#pragma once

#include <GL/gl.h>
#include <stddef.h>

struct SDL_Surface;

#define MAX_TEXTURES 256

enum TextureFlags {
    TEX_LINEAR = 1,         // no mipmaps
    TEX_CLAMP = 2,          // clamped at the edge texels (GL_CLAMP_TO_EDGE, see textureSetFlags)
    TEX_CLAMP_TO_EDGE = 4,  // GL_CLAMP_TO_EDGE
    TEX_MODULATE = 8,       // GL_MODULATE instead of GL_REPLACE
    TEX_1D = 16             // a one-dimensional ramp: the picture's top row (its column when it is
                            // one pixel wide) on GL_TEXTURE_1D; chosen before the upload only
};

struct Texture {
    char* name;                   // path as the caller passed it; null for empty textures
    unsigned char* pixels;        // waiting for upload, or kept after it
    SDL_Surface* surface;         // the decoded picture while pixels points into it
    int glId;                     // -1 until uploaded
    int memBytes;                 // estimated GL memory
    int width, height;            // after the size cap
    int sourceWidth, sourceHeight;  // decoded size before the cap
    int components;               // bytes per pixel
    GLenum format;                // layout of pixels
    GLenum target;
    int flags;
    GLenum minFilter;
    GLenum wrap;
    GLenum envMode;
    int keepPixels;
    int isEmpty;
    int users;                    // textureLoad calls that returned this entry; see textureDelete
};

// Slots are never reused: the count only grows, deleted entries leave null behind.
struct TextureTable {
    Texture* slots[MAX_TEXTURES];
    int count;
    int boundId;      // bind cache: last GL id bound through textureBind, -1 unknown
    int boundEnvMode; // and the last environment mode, -1 unknown
};

extern TextureTable textureTable;

// The texture of this file (same name ignoring case) or a new one, not yet uploaded. Ramps
// (TEX_1D) are not found here: a picture used both ways is two textures.
int textureLoad(const char* path);

// 1 when the decoded surface can be read as it says: at least 1 x 1 pixels, bytes per pixel that
// match the bits, rows at least a width long, and a buffer that holds every row; else 0 with the
// fault in `fault`. textureLoad refuses a picture that fails.
int textureCheckSurface(const SDL_Surface* surface, char* fault, size_t faultSize);

// Like textureLoad, but a picture that cannot be decoded or used is no error: -1, with the
// reason (the texture manager's message) in `reason`.
int textureLoadIfUsable(const char* path, char* reason, size_t reasonSize);

// Like textureLoad, for a one-dimensional ramp: finds or makes the TEX_1D texture of the file.
int textureLoadRamp(const char* path);

// Chooses filter, wrap and environment mode from TextureFlags; call before textureUpload.
void textureSetFlags(int index, int flags);

// Keeps the pixel data after upload.
void textureKeepPixels(int index, int keep);

// Creates the GL texture; does nothing when already uploaded.
void textureUpload(int index);

// Binds on the active unit with the texture's environment mode, through the cache.
void textureBind(int index);

// Forgets the cache after binding or changing the environment mode by other means.
void textureResetBindCache();

// An unnamed texture for frame-buffer copies, with a zeroed pixel buffer; GL gets the buffer only
// where it cannot make the storage without it, so its pixels are undefined until the first copy.
int textureCreateEmpty(int width, int height, GLenum format, int components);

// Releases everything of the entry and empties its slot. A picture that textureLoad handed out
// several times (shared by name) stays until the last of its users deletes it.
void textureDelete(int index);

// Decodes the entry's file again and, when it was uploaded, sends it into the same GL texture with
// the same flags. 0 with the reason when the picture cannot be used: the old picture stays.
int textureReload(int index, char* reason, size_t reasonSize);

// Up to `capacity` slots whose picture is the file `path` (sameFileName); returns how many.
int textureFindAll(const char* path, int* found, int capacity);

// Deletes every texture, shared or not, and empties the table: slot numbers start again at 0.
void textureReleaseAll();

// Sum of memBytes over all used slots.
int textureMemoryUsed();

// Nearest-neighbour resampling in 16.16 fixed point; destination rows padded to four bytes.
void textureResampleRGB(const unsigned char* source, int sourceWidth, int sourceHeight, int sourcePitch,
                        unsigned char* dest, int destWidth, int destHeight);
void textureResampleRGBA(const unsigned char* source, int sourceWidth, int sourceHeight, int sourcePitch,
                         unsigned char* dest, int destWidth, int destHeight);

// Estimated GL memory of a texture of this size and filter.
int textureEstimateMemory(int width, int height, int components, GLenum minFilter);

// 1 is not counted as a power of two.
int isPowerOfTwo(int value);

// Row length rounded up to four bytes, as GL unpacks pixels.
int textureRowBytes(int width, int components);
