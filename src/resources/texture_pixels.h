// The kept pixels of a picture texture, read in their real layout.
#pragma once

#include <stdint.h>

// Keeps the texture's pixels in memory after its upload. A picture that an earlier user has
// already uploaded without keeping them is decoded again from its file, at the same size.
void textureRequirePixels(int index);

// Red, green and blue of pixel (x, y), row 0 at the top, from the texture's pixels: 1, 3 or 4
// bytes per pixel, red or blue first as its format says, rows padded to four bytes. The pixels
// must be in memory (textureRequirePixels) and (x, y) inside the picture.
void texturePixelRGB(int index, int x, int y, uint8_t* rgb);
