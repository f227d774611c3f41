// Picture headers read before decoding, so that a small file cannot make a decoder allocate
// gigabytes or read pixel by pixel for seconds: TGA, BMP and JPEG declare their sizes up front.
#include "platform/image_check.h"

#include <stdio.h>
#include <string.h>

static uint32_t imageLe16(const uint8_t* p) {
    return p[0] | p[1] << 8;
}

static uint32_t imageLe32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint32_t imageBe16(const uint8_t* p) {
    return p[0] << 8 | p[1];
}

// The bounds every format shares: a picture of at least one pixel, and not of too many.
static int imageCheckPixels(int64_t width, int64_t height, char* reason, size_t reasonSize) {
    if (width < 1 || height < 1) {
        snprintf(reason, reasonSize, "picture declares %lld x %lld pixels", (long long)width, (long long)height);
        return 0;
    }
    if (width * height > IMAGE_MAX_PIXELS) {
        snprintf(reason, reasonSize, "picture declares %lld x %lld pixels, more than %d", (long long)width,
                 (long long)height, IMAGE_MAX_PIXELS);
        return 0;
    }
    return 1;
}

// A header too short to read is refused too: decoders read what is missing as zeros or garbage and
// may size the picture from it.
static int imageCheckHeaderLength(size_t size, size_t needed, char* reason, size_t reasonSize) {
    if (size >= needed) return 1;
    snprintf(reason, reasonSize, "picture header cut short: %zu bytes of %zu", size, needed);
    return 0;
}

static int imageCheckBytes(int64_t width, int64_t height, uint64_t needed, size_t size, const char* what,
                           char* reason, size_t reasonSize) {
    if (needed <= size) return 1;
    snprintf(reason, reasonSize, "%s declares %lld x %lld pixels: %llu bytes needed, the file has %zu", what,
             (long long)width, (long long)height, (unsigned long long)needed, size);
    return 0;
}

// TGA: 18-byte header, image ID, colour map, then the pixels. Types 1 to 3 store them plainly,
// types 9 to 11 in packets of at most 128 pixels with a one-byte packet head.
static int imageCheckTga(const uint8_t* data, size_t size, char* reason, size_t reasonSize) {
    if (!imageCheckHeaderLength(size, 18, reason, reasonSize)) return 0;
    int type = data[2];
    int64_t width = imageLe16(data + 12), height = imageLe16(data + 14);
    if (!imageCheckPixels(width, height, reason, reasonSize)) return 0;
    uint64_t bytesPerPixel = (data[16] + 7) / 8;
    uint64_t head = 18 + data[0];
    if (data[1] == 1) head += (uint64_t)imageLe16(data + 5) * ((data[7] + 7) / 8);
    uint64_t pixels = (uint64_t)width * height;
    if (type >= 1 && type <= 3)
        return imageCheckBytes(width, height, head + pixels * bytesPerPixel, size, "picture", reason, reasonSize);
    if (type >= 9 && type <= 11)
        return imageCheckBytes(width, height, head + (pixels + 127) / 128 * (1 + bytesPerPixel), size,
                               "run-length picture", reason, reasonSize);
    return 1;
}

// BMP: 14-byte file header, then an OS/2 core header of 12 bytes or a Windows header of 40 or
// more. Uncompressed rows (compression 0, or 3 with bit fields) are padded to four bytes and
// start at the data offset; the last row's padding may be missing.
static int imageCheckBmp(const uint8_t* data, size_t size, char* reason, size_t reasonSize) {
    if (!imageCheckHeaderLength(size, 26, reason, reasonSize)) return 0;
    uint32_t offset = imageLe32(data + 10);
    uint32_t headerSize = imageLe32(data + 14);
    int64_t width, height;
    uint32_t bits, compression = 0;
    if (headerSize == 12) {
        width = imageLe16(data + 18);
        height = imageLe16(data + 20);
        bits = imageLe16(data + 24);
    } else {
        if (!imageCheckHeaderLength(size, 30, reason, reasonSize)) return 0;
        width = (int32_t)imageLe32(data + 18);
        height = (int32_t)imageLe32(data + 22);
        if (height < 0) height = -height;  // negative: rows stored top first
        bits = imageLe16(data + 28);
        if (size >= 34) compression = imageLe32(data + 30);
    }
    if (!imageCheckPixels(width, height, reason, reasonSize)) return 0;
    // SDL_image sizes its surface by the declared depth, wrapped to a byte: a depth of 96 or 3000
    // would give pixels of 12 or 131 bytes and defeat the pixel bound
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        snprintf(reason, reasonSize, "picture declares %u bits per pixel", (unsigned)bits);
        return 0;
    }
    if (compression != 0 && compression != 3) return 1;
    uint64_t rowBytes = ((uint64_t)width * bits + 31) / 32 * 4;
    uint64_t lastRow = ((uint64_t)width * bits + 7) / 8;
    return imageCheckBytes(width, height, (uint64_t)offset + rowBytes * (height - 1) + lastRow, size, "picture",
                           reason, reasonSize);
}

static uint32_t imageBe32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// PNG: the signature, then the IHDR chunk: width, height, bit depth, colour type. SDL_image cuts
// 16-bit channels to their high byte and hands grey and paletted pictures over as palettes, which
// imageLoad turns into RGB(A); a depth the colour type does not have is a damaged file.
static int imageCheckPng(const uint8_t* data, size_t size, char* reason, size_t reasonSize) {
    if (!imageCheckHeaderLength(size, 33, reason, reasonSize)) return 0;
    if (memcmp(data + 12, "IHDR", 4) != 0) {
        snprintf(reason, reasonSize, "PNG without its IHDR header chunk");
        return 0;
    }
    int64_t width = imageBe32(data + 16), height = imageBe32(data + 20);
    if (!imageCheckPixels(width, height, reason, reasonSize)) return 0;
    int depth = data[24], colourType = data[25];
    int known;
    switch (colourType) {
    case 0: known = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;   // grey
    case 3: known = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;                 // paletted
    case 2: case 4: case 6: known = depth == 8 || depth == 16; break;  // RGB, grey and alpha, RGBA
    default: known = 0; break;
    }
    if (!known) {
        snprintf(reason, reasonSize, "PNG of %d bits in colour type %d, which PNG does not have", depth, colourType);
        return 0;
    }
    return 1;
}

// JPEG: segments after the start marker up to the first start-of-frame, which holds the size.
static int imageCheckJpeg(const uint8_t* data, size_t size, char* reason, size_t reasonSize) {
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return 1;  // not a marker: the decoder tells
        int marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            at++;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return 1;  // image end or scan before any frame
        size_t length = imageBe16(data + at + 2);
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > size) return 1;
            int64_t width = imageBe16(data + at + 7), height = imageBe16(data + at + 5);
            if (!imageCheckPixels(width, height, reason, reasonSize)) return 0;
            // sequential Huffman coding (baseline and extended) spends at least two bits on every
            // 8 x 8 block of the first component: a one-bit DC code and a one-bit end of block.
            // Progressive and arithmetic coding can do with less, so they get the pixel bound only.
            if (marker != 0xC0 && marker != 0xC1) return 1;
            uint64_t blocks = (uint64_t)((width + 7) / 8) * ((height + 7) / 8);
            return imageCheckBytes(width, height, (blocks + 3) / 4, size, "picture", reason, reasonSize);
        }
        at += 2 + length;
    }
    return 1;
}

int imageCheckHeader(const char* type, const uint8_t* data, size_t size, char* reason, size_t reasonSize) {
    if (strcmp(type, "TGA") == 0) return imageCheckTga(data, size, reason, reasonSize);
    if (strcmp(type, "BMP") == 0) return imageCheckBmp(data, size, reason, reasonSize);
    if (strcmp(type, "JPG") == 0) return imageCheckJpeg(data, size, reason, reasonSize);
    if (strcmp(type, "PNG") == 0) return imageCheckPng(data, size, reason, reasonSize);
    return 1;
}

// The first scan starts after the header segments; its entropy-coded data cannot hold the bytes
// FF D9 (a data byte FF is followed by 00, restart markers are FF D0 to FF D7), so an FF D9 after
// it is the end marker. A thumbnail's own end marker stands before the scan.
int imageJpegHasEnd(const uint8_t* data, size_t size) {
    size_t at = 2;
    while (at + 4 <= size && data[at] == 0xFF) {
        int marker = data[at + 1];
        if (marker == 0xFF) {
            at++;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9) return 1;
        if (marker == 0xDA) break;
        at += 2 + imageBe16(data + at + 2);
    }
    for (size_t i = at; i + 1 < size; i++)
        if (data[i] == 0xFF && data[i + 1] == 0xD9) return 1;
    return 0;
}
