// Damaged pictures: the header check made before decoding (declared size against the pixel bound
// and the file's bytes) and the check of every decoded surface before the texture loader uses it.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/image_check.h"
#include "resources/texture.h"
#include "test_support.h"

namespace {

// Writes the low 16 bits of v at `at`, low byte first, the order the TGA and BMP fields use; the
// string must already reach at + 1.
void put16(std::string& s, size_t at, unsigned v) {
    s[at] = (char)(v & 0xFF);
    s[at + 1] = (char)(v >> 8 & 0xFF);
}

// Little-endian 32-bit write made of two 16-bit halves, low half first.
void put32(std::string& s, size_t at, uint32_t v) {
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}

// A TGA of `type` declaring width x height at `bits`, followed by `dataBytes` bytes.
std::string tga(int type, unsigned width, unsigned height, int bits, size_t dataBytes) {
    // Header and data start zero-filled, so there is no ID field or colour map; only type, width,
    // height and depth are set, at offsets 2, 12, 14 and 16.
    std::string h(18 + dataBytes, '\0');
    h[2] = (char)type;
    put16(h, 12, width);
    put16(h, 14, height);
    h[16] = (char)bits;
    return h;
}

// A Windows BMP (40-byte header) declaring width x height at `bits`, pixels at offset 54.
std::string bmp(int32_t width, int32_t height, int bits, uint32_t compression, size_t dataBytes) {
    // The size at 2 counts header and data together; pixels start at 54, after the 14-byte file
    // header and the 40-byte info header; planes is 1.
    std::string h(54 + dataBytes, '\0');
    h[0] = 'B';
    h[1] = 'M';
    put32(h, 2, (uint32_t)h.size());
    put32(h, 10, 54);
    put32(h, 14, 40);
    put32(h, 18, (uint32_t)width);
    put32(h, 22, (uint32_t)height);
    put16(h, 26, 1);
    put16(h, 28, bits);
    put32(h, 30, compression);
    return h;
}

// A JPEG start, a JFIF segment and a baseline frame header declaring width x height.
std::string jpeg(unsigned width, unsigned height) {
    // The explicit lengths keep the embedded zero bytes, which would otherwise end the literal.
    std::string j = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    j += std::string("\xFF\xC0\x00\x11\x08", 5);
    // Frame header sizes are big-endian with height before width, two bytes each, high byte first.
    j += (char)(height >> 8);
    j += (char)(height & 0xFF);
    j += (char)(width >> 8);
    j += (char)(width & 0xFF);
    j += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    return j;
}

// The pixel bound 67108864 is 8192 x 8192. Plain TGA of 7 x 5 at 24 bits: 18 header bytes + 105
// pixel bytes = 123, so 104 data bytes give 122 and fail. Run-length 8192 x 8192: 524288 packets x
// 4 bytes + 18 = 2097170, against a 25-byte file; 256 x 1 needs 2 packets, 8 + 18 = 26 bytes,
// which the file has.
TEST(ImageHeaderCheck, DeclaredSizeIsBoundByPixelsAndFileBytes) {
    struct Case {
        const char* what;
        const char* type;
        std::string data;
        const char* reason;  // null: accepted
    } cases[] = {
        {"plain TGA, pixels all there", "TGA", tga(2, 7, 5, 24, 105), nullptr},
        {"plain TGA, one byte short", "TGA", tga(2, 7, 5, 24, 104),
         "picture declares 7 x 5 pixels: 123 bytes needed, the file has 122"},
        {"TGA of width 0, taller than any cap", "TGA", tga(2, 0, 40000, 24, 0), "picture declares 0 x 40000 pixels"},
        {"TGA of 0 x 3", "TGA", tga(2, 0, 3, 24, 0), "picture declares 0 x 3 pixels"},
        {"TGA of 8 x 0", "TGA", tga(2, 8, 0, 24, 0), "picture declares 8 x 0 pixels"},
        {"TGA over the pixel bound", "TGA", tga(10, 65535, 65535, 24, 7),
         "picture declares 65535 x 65535 pixels, more than 67108864"},
        // 8192 x 8192 in packets of 128 pixels needs 524288 packets of at least 4 bytes
        {"25-byte run-length TGA of 8192 x 8192", "TGA", tga(10, 8192, 8192, 24, 7),
         "run-length picture declares 8192 x 8192 pixels: 2097170 bytes needed, the file has 25"},
        {"run-length TGA that can hold its packets", "TGA", tga(10, 256, 1, 24, 8), nullptr},
        {"TGA header cut short", "TGA", tga(2, 1, 1, 24, 0).substr(0, 17), "picture header cut short: 17 bytes of 18"},
        {"colour-mapped TGA counts its map", "TGA",
         [] {
             // Byte 1 marks a colour map, offset 5 gives it 4 entries and byte 7 gives 24 bits
             // each; the data is 12 map bytes plus four one-byte pixels, so the sizes only add up
             // with the map counted.
             std::string t = tga(1, 2, 2, 8, 4 * 3 + 4);
             t[1] = 1;
             put16(t, 5, 4);
             t[7] = 24;
             return t;
         }(),
         nullptr},
        {"BMP, rows padded, last row's padding missing", "BMP", bmp(3, 2, 24, 0, 12 + 9), nullptr},
        {"BMP of absurd depth", "BMP", bmp(1, 1, 1048, 0, 132), "picture declares 1048 bits per pixel"},
        {"run-length BMP of 96-bit pixels", "BMP", bmp(1978, 30208, 96, 1, 4), "picture declares 96 bits per pixel"},
        {"BMP of 32-bit pixels, bytes short", "BMP", bmp(4, 4, 32, 0, 63),
         "picture declares 4 x 4 pixels: 118 bytes needed, the file has 117"},
        {"BMP stored top row first", "BMP", bmp(2, -2, 32, 0, 16), nullptr},
        {"BMP of width 0", "BMP", bmp(0, 3, 24, 0, 0), "picture declares 0 x 3 pixels"},
        {"BMP of negative width", "BMP", bmp(-5, 3, 24, 0, 0), "picture declares -5 x 3 pixels"},
        {"run-length BMP over the pixel bound", "BMP", bmp(100000, 100000, 8, 1, 4),
         "picture declares 100000 x 100000 pixels, more than 67108864"},
        {"BMP header cut short", "BMP", bmp(1, 1, 24, 0, 0).substr(0, 29), "picture header cut short: 29 bytes of 30"},
        {"JPEG frame of 7 x 5", "JPG", jpeg(7, 5), nullptr},
        {"JPEG frame of 0 x 3", "JPG", jpeg(0, 3), "picture declares 0 x 3 pixels"},
        // 1024 x 1024 blocks of at least two bits each
        {"baseline JPEG of 8192 x 8192 in 39 bytes", "JPG", jpeg(8192, 8192),
         "picture declares 8192 x 8192 pixels: 262144 bytes needed, the file has 39"},
        {"progressive JPEG of 8192 x 8192 in 39 bytes", "JPG",
         [] {
             std::string j = jpeg(8192, 8192);
             // Index 21 is the byte after the frame header's leading 0xFF, right after the 20-byte
             // start; replacing it gives the progressive frame the case names, which is accepted
             // despite its 39 bytes.
             j[21] = '\xC2';
             return j;
         }(),
         nullptr},
        {"JPEG frame over the pixel bound", "JPG", jpeg(65535, 65535),
         "picture declares 65535 x 65535 pixels, more than 67108864"},
        {"JPEG without a frame header", "JPG", std::string("\xFF\xD8\xFF\xD9", 4), nullptr},
        {"PNG of 8-bit RGBA", "PNG", pngFile(3, 2, 8, 6, std::string(2 * 13, '\0')), nullptr},
        {"PNG of 8-bit RGB", "PNG", pngFile(3, 2, 8, 2, std::string(2 * 10, '\0')), nullptr},
        {"PNG of 16-bit RGBA", "PNG", pngFile(3, 2, 16, 6, std::string(2 * 25, '\0')), nullptr},
        {"paletted PNG", "PNG", pngFile(3, 2, 8, 3, std::string(2 * 4, '\0')), nullptr},
        {"grey PNG of 2 bits", "PNG", pngFile(3, 2, 2, 0, std::string(2 * 2, '\0')), nullptr},
        {"grey and alpha PNG", "PNG", pngFile(3, 2, 8, 4, std::string(2 * 7, '\0')), nullptr},
        {"paletted PNG of 16 bits", "PNG", pngFile(3, 2, 16, 3, std::string(2 * 7, '\0')),
         "PNG of 16 bits in colour type 3, which PNG does not have"},
        {"RGB PNG of 4 bits", "PNG", pngFile(3, 2, 4, 2, std::string(2 * 6, '\0')),
         "PNG of 4 bits in colour type 2, which PNG does not have"},
        {"PNG of colour type 5", "PNG", pngFile(3, 2, 8, 5, std::string(2 * 4, '\0')),
         "PNG of 8 bits in colour type 5, which PNG does not have"},
        {"PNG of 0 x 2", "PNG", pngFile(0, 2, 8, 6, ""), "picture declares 0 x 2 pixels"},
        {"PNG over the pixel bound", "PNG", pngFile(65536, 65536, 8, 6, ""),
         "picture declares 65536 x 65536 pixels, more than 67108864"},
        {"PNG header cut short", "PNG", pngFile(3, 2, 8, 6, "").substr(0, 30), "picture header cut short: 30 bytes of 33"},
    };
    // BMP 3 x 2 at 24 bits: rows of 9 bytes pad to 12, and 12 + 9 = 21 data bytes pass. BMP 4 x 4
    // at 32 bits: 54 + 64 = 118 against 117. JPEG 8192 x 8192: 1024 x 1024 blocks of 2 bits =
    // 262144 bytes, against 20 + 5 + 4 + 10 = 39. PNG header: 8 signature + 4 length + 4 type + 13
    // data + 4 CRC = 33.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts empty so an accepted case that sets no reason prints an empty string.
        char reason[256] = "";
        int accepted = imageCheckHeader(c.type, (const uint8_t*)c.data.data(), c.data.size(), reason, sizeof reason);
        // A null reason means the header must pass; if it does not, its reason is printed.
        if (!c.reason) {
            EXPECT_EQ(accepted, 1) << reason;
        } else {
            EXPECT_EQ(accepted, 0);
            EXPECT_STREQ(reason, c.reason);
        }
    }
}

// Only an end marker after the first scan segment counts, so one inside an earlier segment, such
// as a thumbnail, does not make a cut file whole.
TEST(ImageHeaderCheck, JpegEndMarkerIsLookedForAfterTheFirstScan) {
    // The scan data holds an 0xFF followed by 0x00, which JPEG treats as data and not as a marker.
    const std::string scan = std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10) + "\x12\xFF\x00\x34";
    // an Exif thumbnail ends with its own marker before the picture's scan
    const std::string thumbnail = std::string("\xFF\xE1\x00\x08\xFF\xD8\x00\xFF\xD9\x00", 10);
    struct Case {
        const char* what;
        std::string data;
        int hasEnd;
    } cases[] = {
        {"whole", jpeg(7, 5) + scan + "\xFF\xD9", 1},
        {"padding after the end marker", jpeg(7, 5) + scan + "\xFF\xD9" + std::string(5, '\0'), 1},
        {"cut in its scan", jpeg(7, 5) + scan, 0},
        {"cut, with a thumbnail's end marker before the scan", jpeg(7, 5) + thumbnail + scan, 0},
        {"restart markers in the scan", jpeg(7, 5) + scan + "\xFF\xD0\x56\xFF\xD9", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(imageJpegHasEnd((const uint8_t*)c.data.data(), c.data.size()), c.hasEnd);
    }
}

// A decoded surface with one field changed the way a decoder that believed a damaged header leaves
// it; the change is undone before the surface is freed.
TEST(SurfaceCheck, FieldsThatDisagreeAreRefused) {
    struct Case {
        const char* what;
        void (*damage)(SDL_Surface*);
        const char* fault;  // null: accepted
    } cases[] = {
        {"intact surface", [](SDL_Surface*) {}, nullptr},
        {"width 0", [](SDL_Surface* s) { s->w = 0; }, "0 x 5 pixels"},
        {"height 0", [](SDL_Surface* s) { s->h = 0; }, "7 x 0 pixels"},
        {"bytes per pixel beside the bits", [](SDL_Surface* s) { s->format->BytesPerPixel = 131; },
         "24 bits per pixel in 131 bytes"},
        {"rows of 0 bytes", [](SDL_Surface* s) { s->pitch = 0; }, "rows of 0 bytes for 7 pixels of 3 bytes"},
        {"more rows than the buffer holds", [](SDL_Surface* s) { s->h = 5000; },
         "7 x 5000 pixels need 119997 bytes, the buffer holds 120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A 7 x 5 surface of 24 bits: each row of 21 bytes is padded to 24, the pitch asserted
        // next, so the buffer holds 120 bytes.
        SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 7, 5, 24, 0xFF0000, 0xFF00, 0xFF, 0);
        ASSERT_NE(surface, nullptr);
        ASSERT_EQ(surface->pitch, 24);
        // Copies of the surface and its format let each damage be undone, so SDL_FreeSurface sees
        // the fields the surface was created with.
        SDL_Surface saved = *surface;
        SDL_PixelFormat savedFormat = *surface->format;
        c.damage(surface);
        char fault[160] = "";
        // For height 5000 the need is 4999 rows of 24 bytes plus 21 for the last row, 119997, the
        // sum in the expected message.
        int accepted = textureCheckSurface(surface, fault, sizeof fault);
        *surface = saved;
        *surface->format = savedFormat;
        SDL_FreeSurface(surface);
        if (!c.fault) {
            EXPECT_EQ(accepted, 1) << fault;
        } else {
            EXPECT_EQ(accepted, 0);
            EXPECT_STREQ(fault, c.fault);
        }
    }
}

}  // namespace
