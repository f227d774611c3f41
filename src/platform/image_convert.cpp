// Grey, paletted and 15/16-bit pictures as RGB or RGBA: the decoders hand them over in their own
// layouts, the texture manager uploads three or four bytes a pixel.
#include "platform/image_convert.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

// Red in the first byte in memory, whatever the machine's byte order.
static SDL_Surface* imageNewTrueColour(int width, int height, int alpha) {
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
    // Little-endian machines keep the lowest byte of a pixel first in memory, so a red mask of
    // 0x000000FF puts red in the first byte.
    const Uint32 r = 0x000000FF, g = 0x0000FF00, b = 0x00FF0000, a = 0xFF000000;
#else
    // Big-endian machines keep the highest byte first, so red takes the top mask.
    const Uint32 r = 0xFF000000, g = 0x00FF0000, b = 0x0000FF00, a = 0x000000FF;
#endif
    // With alpha the pixel fills all four bytes, so the same masks serve for 32 bits.
    if (alpha) return SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, r, g, b, a);
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
    return SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 24, r, g, b, 0);
#else
    // A 24-bit big-endian pixel spans only the low three bytes, so each mask moves down one byte;
    // red becomes 0x00FF0000, the first of the three bytes in memory.
    return SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 24, r >> 8, g >> 8, b >> 8, 0);
#endif
}

// The format attribute lets the compiler check the variadic arguments against the printf-style
// format string.
static SDL_Surface* imageConvertFail(SDL_Surface* surface, char* fault, size_t faultSize, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Writes the reason, frees the input surface and returns null, so each caller can hand back its
// result directly and the input is never leaked or kept.
static SDL_Surface* imageConvertFail(SDL_Surface* surface, char* fault, size_t faultSize, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(fault, faultSize, format, args);
    va_end(args);
    SDL_FreeSurface(surface);
    return nullptr;
}

// One byte an index; the colour key, when set, is the transparent index.
static SDL_Surface* imageFromPalette(SDL_Surface* surface, char* fault, size_t faultSize) {
    const SDL_Palette* palette = surface->format->palette;
    const int keyed = (surface->flags & SDL_SRCCOLORKEY) != 0;
    const Uint32 key = surface->format->colorkey;
    // Every index is checked before the output is allocated, so the copy loop below never reads
    // beyond the palette's colours.
    for (int y = 0; y < surface->h; y++) {
        const uint8_t* row = (const uint8_t*)surface->pixels + (size_t)y * surface->pitch;
        for (int x = 0; x < surface->w; x++)
            if (row[x] >= palette->ncolors)
                return imageConvertFail(surface, fault, faultSize, "palette index %d beyond its %d colours", row[x],
                                        palette->ncolors);
    }
    // Only a keyed picture gets an alpha channel; an unkeyed one comes out as three bytes a pixel.
    SDL_Surface* out = imageNewTrueColour(surface->w, surface->h, keyed);
    if (!out) return imageConvertFail(surface, fault, faultSize, "Out of memory");
    const int size = keyed ? 4 : 3;
    for (int y = 0; y < surface->h; y++) {
        const uint8_t* row = (const uint8_t*)surface->pixels + (size_t)y * surface->pitch;
        uint8_t* to = (uint8_t*)out->pixels + (size_t)y * out->pitch;
        for (int x = 0; x < surface->w; x++, to += size) {
            const SDL_Color* c = &palette->colors[row[x]];
            to[0] = c->r;
            to[1] = c->g;
            to[2] = c->b;
            // The index equal to the colour key becomes fully transparent, and every other index
            // fully opaque.
            if (keyed) to[3] = row[x] == key ? 0 : 255;
        }
    }
    SDL_FreeSurface(surface);
    return out;
}

// 15 and 16-bit pixels: SDL widens each channel to 8 bits.
static SDL_Surface* imageFromPacked(SDL_Surface* surface, char* fault, size_t faultSize) {
    const SDL_PixelFormat* format = surface->format;
    const int alpha = format->Amask != 0;
    SDL_Surface* out = imageNewTrueColour(surface->w, surface->h, alpha);
    if (!out) return imageConvertFail(surface, fault, faultSize, "Out of memory");
    const int size = alpha ? 4 : 3;
    for (int y = 0; y < surface->h; y++) {
        const uint8_t* row = (const uint8_t*)surface->pixels + (size_t)y * surface->pitch;
        uint8_t* to = (uint8_t*)out->pixels + (size_t)y * out->pitch;
        for (int x = 0; x < surface->w; x++, to += size) {
            uint16_t pixel;
            // The two bytes are copied out rather than read through a uint16_t pointer, because a
            // row need not be two-byte aligned.
            memcpy(&pixel, row + 2 * x, 2);
            Uint8 r, g, b, a;
            SDL_GetRGBA(pixel, surface->format, &r, &g, &b, &a);
            to[0] = r;
            to[1] = g;
            to[2] = b;
            if (alpha) to[3] = a;
        }
    }
    SDL_FreeSurface(surface);
    return out;
}

SDL_Surface* imageToTrueColour(SDL_Surface* surface, char* fault, size_t faultSize) {
    const SDL_PixelFormat* format = surface->format;
    const int bits = format->BitsPerPixel;
    // A palette-less 24 or 32-bit surface passes back untouched, without the row checks below.
    if (!format->palette && (bits == 24 || bits == 32)) return surface;
    // Both converters read `w * BytesPerPixel` bytes from each row, so a pitch smaller than that
    // is refused here first.
    if (surface->w < 1 || surface->h < 1 || !surface->pixels ||
        surface->pitch < surface->w * format->BytesPerPixel)
        return imageConvertFail(surface, fault, faultSize, "%d x %d pixels in rows that do not hold them", surface->w,
                                surface->h);
    // A palette with no colours would make every index out of range, so it falls through to the
    // refusal.
    if (format->palette && format->BytesPerPixel == 1 && format->palette->ncolors > 0)
        return imageFromPalette(surface, fault, faultSize);
    if (!format->palette && format->BytesPerPixel == 2) return imageFromPacked(surface, fault, faultSize);
    // Anything left over lands here, such as a palette-less 8-bit surface or a palette on pixels
    // wider than one byte.
    return imageConvertFail(surface, fault, faultSize, "%d bits per pixel in %d bytes", bits, format->BytesPerPixel);
}
