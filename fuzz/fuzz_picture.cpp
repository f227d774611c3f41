// Fuzz target: one picture file through textureLoad, which decodes, checks and caps it up to the
// point where textureUpload would hand it to GL. The name follows the content (BMP and JPEG by
// their signature, PNG too, anything else as TGA), so that every decoder gets the inputs meant for it.
#include <stdio.h>
#include <stdlib.h>

#include "fuzz_support.h"

#include "core/config.h"
#include "resources/texture.h"

static const char* fuzzPictureName(const uint8_t* data, size_t size) {
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return "picture.bmp";
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return "picture.jpg";
    if (size >= 4 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G') return "picture.png";
    return "picture.tga";
}

// What textureUpload would hand to GL: a picture of at least one pixel, three or four bytes per
// pixel, and rows of textureRowBytes each, all of them readable (ASan watches the reads).
static void fuzzPictureCheckEntry(int index) {
    const Texture* t = textureTable.slots[index];
    if (t->width < 1 || t->height < 1 || (t->components != 3 && t->components != 4) || !t->pixels) {
        fprintf(stderr, "picture accepted as %d x %d, %d bytes per pixel\n", t->width, t->height, t->components);
        abort();
    }
    size_t bytes = (size_t)textureRowBytes(t->width, t->components) * t->height;
    volatile unsigned sum = 0;
    for (size_t i = 0; i < bytes; i++) sum = sum + t->pixels[i];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // the last byte picks the size cap, so that the resampler runs for small pictures too
    config.texture_detail = size ? data[size - 1] % 6 : 5;
    FUZZ_GUARDED({
        const char* name = fuzzPictureName(data, size);
        fuzzPictureCheckEntry(textureLoad(fuzzWriteFile(name, data, size)));
    });
    return 0;
}
