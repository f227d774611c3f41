// Checks of a picture file's own header before any decoder sees it: the size it declares.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define IMAGE_MAX_PIXELS (1 << 26)          // 8192 x 8192; four times the largest texture kept
#define IMAGE_MAX_FILE_BYTES (300 << 20)    // the largest picture file read: 8192 x 8192 x 4 and more

// Reads the header of a picture of `type` ("TGA", "BMP", "JPG" or "PNG") held whole in `data`. Returns 1
// when the declared size can be decoded: at least 1 x 1, at most IMAGE_MAX_PIXELS pixels, and, where
// the format lets one tell, no more than the file's bytes can hold. Returns 0 with the reason in
// `reason` otherwise. A TGA or BMP header cut short is refused; a JPEG without a frame header
// before its first scan passes, as libjpeg refuses it before it allocates anything.
int imageCheckHeader(const char* type, const uint8_t* data, size_t size, char* reason, size_t reasonSize);

// 1 when a JPEG held whole in `data` has its end marker after its first scan; a file cut short has
// none, and libjpeg fills what is missing with grey without a word.
int imageJpegHasEnd(const uint8_t* data, size_t size);
