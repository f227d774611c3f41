// Decoded pictures brought to the two layouts textures take: 24-bit RGB and 32-bit RGBA.
#pragma once

#include <SDL/SDL.h>
#include <stddef.h>

// Returns `surface` itself when it holds 24 or 32 bits per pixel without a palette; otherwise a
// new RGB surface (RGBA when the picture has a transparent index or an alpha channel), red first,
// every pixel converted exactly, and `surface` freed. Null with the reason in `fault` (and
// `surface` freed) when its pixels cannot be read: an index beyond the palette, an unknown depth.
SDL_Surface* imageToTrueColour(SDL_Surface* surface, char* fault, size_t faultSize);
