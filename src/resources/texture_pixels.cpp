// Pixels of picture textures for the sections that read them on the CPU (particleTex, paintex).
#include "resources/texture_pixels.h"

#include <SDL/SDL.h>
#include <assert.h>
#include <stdlib.h>

#include "core/report.h"
#include "core/section.h"
#include "platform/file.h"
#include "resources/texture.h"

// Decodes the texture's file again into a buffer of the texture's size and row layout.
static void textureReloadPixels(Texture* t) {
    const char* error = "";
    SDL_Surface* surface = imageLoad(t->name, &error);
    if (!surface) sectionError("Error loading '%s': %s", t->name, error);
    if (surface->format->palette || surface->format->BytesPerPixel != t->components) {
        SDL_FreeSurface(surface);
        fatalError("Unsupported format in '%s'", t->name);
    }
    unsigned char* pixels = (unsigned char*)malloc((size_t)textureRowBytes(t->width, t->components) * t->height);
    if (!pixels) fatalError("Out of memory");
    // at the same size the nearest-neighbour resampling is a plain copy into padded rows
    if (t->components == 3)
        textureResampleRGB((const unsigned char*)surface->pixels, surface->w, surface->h, surface->pitch, pixels,
                           t->width, t->height);
    else
        textureResampleRGBA((const unsigned char*)surface->pixels, surface->w, surface->h, surface->pitch, pixels,
                            t->width, t->height);
    SDL_FreeSurface(surface);
    t->pixels = pixels;
}

void textureRequirePixels(int index) {
    textureKeepPixels(index, 1);
    Texture* t = textureTable.slots[index];
    if (!t->pixels) {
        assert(t->name);
        textureReloadPixels(t);
    }
}

void texturePixelRGB(int index, int x, int y, uint8_t* rgb) {
    const Texture* t = textureTable.slots[index];
    assert(t->pixels && x >= 0 && x < t->width && y >= 0 && y < t->height);
    const unsigned char* p = t->pixels + (size_t)y * textureRowBytes(t->width, t->components) + (size_t)x * t->components;
    if (t->components < 3) {
        rgb[0] = rgb[1] = rgb[2] = p[0];
        return;
    }
    const int blueFirst = t->format == GL_BGR_EXT || t->format == GL_BGRA_EXT;
    rgb[0] = p[blueFirst ? 2 : 0];
    rgb[1] = p[1];
    rgb[2] = p[blueFirst ? 0 : 2];
}
