// The texture manager without a GL context: loading, the size cap and its resampler, sharing by
// name, the slot table, the flag word and the memory estimate.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "kernel/engine.h"
#include "resources/texture.h"
#include "test_support.h"

namespace {

// A TGA of 24 bits, top row first, whose pixel (x, y) tells its own place: blue x, green y,
// red the high bits of both. Written directly: the large pictures have millions of pixels.
std::string codedTga(int width, int height) {
    std::string data(18 + (size_t)width * height * 3, '\0');
    data[2] = 2;
    data[12] = (char)(width & 0xFF);
    data[13] = (char)(width >> 8);
    data[14] = (char)(height & 0xFF);
    data[15] = (char)(height >> 8);
    data[16] = 24;
    data[17] = 0x20;
    char* p = &data[18];
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            *p++ = (char)(x & 0xFF);
            *p++ = (char)(y & 0xFF);
            *p++ = (char)((x >> 8) << 4 | (y >> 8));
        }
    return data;
}

// Which source pixel a coded pixel came from.
void decodePixel(const unsigned char* p, int* x, int* y) {
    *x = p[0] | (p[2] >> 4) << 8;
    *y = p[1] | (p[2] & 0x0F) << 8;
}

class TextureTest : public ::testing::Test {
protected:
    TempDir dir;
    int savedDetail;

    void SetUp() override {
        engine.batch = 1;
        savedDetail = config.texture_detail;
        config.texture_detail = 5;
        // nothing here was uploaded, so deleting touches no GL; a test starts with an empty table
        for (int i = 0; i < textureTable.count; i++)
            while (textureTable.slots[i]) textureDelete(i);
        textureTable.count = 0;
    }
    void TearDown() override { config.texture_detail = savedDetail; }

    int loadFrom(const std::string& relative) {
        ScopedChdir cd(dir.path);
        return textureLoad(relative.c_str());
    }
    Texture* entry(int index) { return textureTable.slots[index]; }
};

TEST(TextureResample, PicksTheNearestSourcePixelIn16Dot16Steps) {
    struct Case {
        int components;
        int sourceWidth, sourceHeight, sourcePitch;
        int destWidth, destHeight;
        std::vector<int> columns;  // source column of each destination column
        std::vector<int> rows;     // source row of each destination row
    } cases[] = {
        // step 87381: positions 43690, 131071, 218452; rows 0 * 5 / 2 and 1 * 5 / 2
        {3, 4, 5, 16, 3, 2, {0, 1, 3}, {0, 2}},
        // step 163840: positions 81920 and 245760
        {4, 5, 1, 20, 2, 1, {1, 3}, {0}},
        {3, 7, 3, 24, 7, 3, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2}},
        {4, 2, 2, 8, 4, 3, {0, 0, 1, 1}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " to " << c.destWidth << "x"
                                        << c.destHeight << ", " << c.components << " bytes");
        std::vector<unsigned char> source((size_t)c.sourcePitch * c.sourceHeight, 0xAA);
        for (int y = 0; y < c.sourceHeight; y++)
            for (int x = 0; x < c.sourceWidth; x++)
                for (int b = 0; b < c.components; b++)
                    source[y * c.sourcePitch + x * c.components + b] = (unsigned char)(x * 16 + y + b * 4);
        int destPitch = textureRowBytes(c.destWidth, c.components);
        EXPECT_EQ(destPitch % 4, 0);
        std::vector<unsigned char> dest((size_t)destPitch * c.destHeight, 0xEE);
        auto resample = c.components == 3 ? textureResampleRGB : textureResampleRGBA;
        resample(source.data(), c.sourceWidth, c.sourceHeight, c.sourcePitch, dest.data(), c.destWidth, c.destHeight);
        for (int y = 0; y < c.destHeight; y++) {
            for (int x = 0; x < c.destWidth; x++)
                for (int b = 0; b < c.components; b++)
                    EXPECT_EQ(dest[y * destPitch + x * c.components + b], c.columns[x] * 16 + c.rows[y] + b * 4)
                        << "pixel " << x << "," << y;
            // the padding that rounds a row up to four bytes is left alone
            for (int pad = c.destWidth * c.components; pad < destPitch; pad++)
                EXPECT_EQ(dest[y * destPitch + pad], 0xEE);
        }
    }
}

TEST(TextureSizes, RowLengthPowerOfTwoAndMemoryEstimate) {
    EXPECT_EQ(textureRowBytes(5, 3), 16);
    EXPECT_EQ(textureRowBytes(4, 3), 12);
    EXPECT_EQ(textureRowBytes(3, 1), 4);
    EXPECT_EQ(textureRowBytes(5, 4), 20);
    for (int v : {2, 4, 256, 4096}) EXPECT_TRUE(isPowerOfTwo(v)) << v;
    for (int v : {-4, 0, 1, 3, 300, 4095}) EXPECT_FALSE(isPowerOfTwo(v)) << v;

    struct Case {
        int width, height, components;
        GLenum minFilter;
        int bytes;
    } cases[] = {
        {300, 200, 3, GL_LINEAR, 180000},
        {256, 256, 3, GL_LINEAR, 196608},
        {256, 256, 3, GL_LINEAR_MIPMAP_NEAREST, 262140},  // 256x256 down to 2x2; the 1x1 level is left out
        {1, 256, 3, GL_LINEAR_MIPMAP_NEAREST, 1530},      // the width stays 1 while the height halves
        {8, 2, 4, GL_LINEAR_MIPMAP_NEAREST, 4 * (16 + 4 + 2)},
        {1, 1, 3, GL_LINEAR_MIPMAP_NEAREST, 0},
        {1024, 512, 3, GL_LINEAR, 1572864},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textureEstimateMemory(c.width, c.height, c.components, c.minFilter), c.bytes)
            << c.width << "x" << c.height;
}

TEST_F(TextureTest, SizeCapKeepsEachSideWithinTheDetailSize) {
    dir.write("big.tga", codedTga(4096, 4096));
    dir.write("wide.tga", codedTga(1024, 64));
    dir.write("tall.tga", codedTga(5, 300));
    dir.write("odd.tga", codedTga(300, 200));
    struct Case {
        const char* file;
        int detail;
        int width, height;
    } cases[] = {
        {"big.tga", 5, 4096, 4096}, {"big.tga", 2, 512, 512}, {"wide.tga", 0, 128, 64},
        {"tall.tga", 0, 5, 128},    {"odd.tga", 5, 300, 200}, {"odd.tga", 1, 256, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " at detail " << c.detail);
        config.texture_detail = c.detail;
        int index = loadFrom(c.file);
        const Texture* t = entry(index);
        EXPECT_EQ(t->width, c.width);
        EXPECT_EQ(t->height, c.height);
        EXPECT_EQ(t->components, 3);
        EXPECT_EQ(t->format, (GLenum)GL_BGR_EXT);  // TGA pixels are stored blue first
        const int sourceWidth = t->sourceWidth, sourceHeight = t->sourceHeight;
        bool capped = c.width != sourceWidth || c.height != sourceHeight;
        // a capped picture has its own buffer; the decoded one is gone
        EXPECT_EQ(t->surface == nullptr, capped);
        int pitch = capped ? textureRowBytes(t->width, 3) : t->surface->pitch;
        EXPECT_EQ(pitch, textureRowBytes(t->width, 3));
        // nearest neighbour: a column comes from the middle of its span of source columns (these
        // ratios are exact in 16.16), a row from the top of its span
        for (int y = 0; y < t->height; y += (t->height > 64 ? 7 : 1))
            for (int x = 0; x < t->width; x += (t->width > 64 ? 5 : 1)) {
                int sx, sy;
                decodePixel(t->pixels + (size_t)y * pitch + x * 3, &sx, &sy);
                ASSERT_EQ(sx, (2 * x + 1) * sourceWidth / (2 * t->width)) << "pixel " << x << "," << y;
                ASSERT_EQ(sy, y * sourceHeight / t->height) << "pixel " << x << "," << y;
            }
        textureDelete(index);
    }
}

TEST_F(TextureTest, SourceSizeIsKeptForTheAspectRatio) {
    dir.write("wide.tga", codedTga(1024, 64));
    config.texture_detail = 0;
    const Texture* t = entry(loadFrom("wide.tga"));
    EXPECT_EQ(t->sourceWidth, 1024);
    EXPECT_EQ(t->sourceHeight, 64);
    EXPECT_EQ(t->glId, -1);
    EXPECT_STREQ(t->name, "wide.tga");
}

TEST_F(TextureTest, DetailOutsideTheTableIsClampedWithAWarning) {
    dir.write("pic.tga", codedTga(600, 300));
    struct Case {
        int detail;
        int clamped;
        int width, height;
    } cases[] = {{9, 5, 600, 300}, {-2, 0, 128, 128}, {3, 3, 600, 300}};
    for (const Case& c : cases) {
        config.texture_detail = c.detail;
        testing::internal::CaptureStderr();
        int index = loadFrom("pic.tga");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(config.texture_detail, c.clamped);
        EXPECT_EQ(entry(index)->width, c.width);
        EXPECT_EQ(entry(index)->height, c.height);
        if (c.detail == c.clamped) {
            EXPECT_EQ(err, "");
        } else {
            std::string message = ", message 'texture_detail " + std::to_string(c.detail) +
                                  " out of range 0 to 5, using " + std::to_string(c.clamped) + "'\n";
            EXPECT_EQ(err.rfind("Warning: second ", 0), 0u) << err;
            ASSERT_GT(err.size(), message.size()) << err;
            EXPECT_EQ(err.substr(err.size() - message.size()), message);
        }
        textureDelete(index);
    }
}

TEST_F(TextureTest, FormatFollowsTheDecodedByteOrder) {
    dir.write("rgb.tga", codedTga(2, 2));
    writeTgaPicture(dir.file("rgba.tga"), 2, 2, [](int, int) { return Rgba{1, 2, 3, 4}; }, true);
    ASSERT_EQ(runCommand("convert " + dir.file("rgb.tga") + " " + dir.file("photo.jpg")), 0);
    ASSERT_EQ(runCommand("convert " + dir.file("rgb.tga") + " " + dir.file("pic.bmp")), 0);
    struct Case {
        const char* file;
        GLenum format;
        int components;
    } cases[] = {
        {"rgb.tga", GL_BGR_EXT, 3}, {"rgba.tga", GL_BGRA_EXT, 4}, {"photo.jpg", GL_RGB, 3}, {"pic.bmp", GL_BGR_EXT, 3}};
    for (const Case& c : cases) {
        const Texture* t = entry(loadFrom(c.file));
        EXPECT_EQ(t->format, c.format) << c.file;
        EXPECT_EQ(t->components, c.components) << c.file;
    }
}

TEST_F(TextureTest, SameNameIgnoringCaseSharesOneSlot) {
    dir.write("pics/Red.tga", codedTga(2, 2));
    int first = loadFrom("pics/Red.tga");
    textureSetFlags(first, TEX_LINEAR | TEX_CLAMP);
    // no file of this spelling exists: the table answers before the disk is asked
    int second = loadFrom("PICS/red.TGA");
    EXPECT_EQ(second, first);
    textureSetFlags(second, TEX_MODULATE);
    const Texture* t = entry(first);
    EXPECT_EQ(t->flags, TEX_MODULATE);
    EXPECT_EQ(t->envMode, (GLenum)GL_MODULATE);
    EXPECT_STREQ(t->name, "pics/Red.tga");
    // the text is compared as passed: another spelling of the path is another texture
    int other = loadFrom("./pics/Red.tga");
    EXPECT_NE(other, first);
    // unnamed entries are never found by name
    int empty = textureCreateEmpty(4, 4, GL_RGB, 3);
    EXPECT_EQ(entry(empty)->name, nullptr);
    EXPECT_TRUE(entry(empty)->isEmpty);
    EXPECT_EQ(loadFrom("pics/red.tga"), first);
    EXPECT_EQ(textureTable.count, 3);
}

TEST_F(TextureTest, SharedPictureLivesUntilItsLastUserDeletesIt) {
    dir.write("screen.tga", codedTga(2, 2));
    int loadingScreen = loadFrom("screen.tga");
    int background = loadFrom("SCREEN.tga");
    ASSERT_EQ(background, loadingScreen);
    textureDelete(loadingScreen);  // the loading screen ends
    ASSERT_NE(textureTable.slots[background], nullptr);
    EXPECT_NE(entry(background)->pixels, nullptr);
    textureDelete(background);
    EXPECT_EQ(textureTable.slots[background], nullptr);
    // a deleted slot is never reused and its name is forgotten
    int again = loadFrom("screen.tga");
    EXPECT_EQ(again, background + 1);
    EXPECT_EQ(textureTable.count, 2);
}

TEST_F(TextureTest, DeleteReleasesEachKindOfEntryOnce) {
    dir.write("small.tga", codedTga(3, 3));
    dir.write("large.tga", codedTga(300, 3));
    config.texture_detail = 0;
    int decoded = loadFrom("small.tga");   // pixels inside the decoded surface
    int resized = loadFrom("large.tga");   // pixels in a buffer of its own
    int empty = textureCreateEmpty(3, 3, GL_LUMINANCE, 1);
    EXPECT_NE(entry(decoded)->surface, nullptr);
    EXPECT_EQ(entry(resized)->surface, nullptr);
    for (int index : {decoded, resized, empty}) {
        textureDelete(index);
        EXPECT_EQ(textureTable.slots[index], nullptr);
        textureDelete(index);  // an empty slot: nothing happens
    }
    textureDelete(-1);
    textureDelete(MAX_TEXTURES + 3);
    EXPECT_EQ(textureTable.count, 3);
    EXPECT_EQ(textureMemoryUsed(), 0);
}

TEST_F(TextureTest, MemoryUsedSumsTheUsedSlots) {
    int a = textureCreateEmpty(8, 8, GL_RGB, 3);
    int b = textureCreateEmpty(8, 8, GL_RGB, 3);
    int c = textureCreateEmpty(8, 8, GL_RGB, 3);
    // what an upload would have set
    entry(a)->memBytes = 1000;
    entry(b)->memBytes = 200;
    entry(c)->memBytes = 30;
    EXPECT_EQ(textureMemoryUsed(), 1230);
    textureDelete(b);
    EXPECT_EQ(textureMemoryUsed(), 1030);
}

TEST_F(TextureTest, FlagWordChoosesFilterWrapAndEnvironment) {
    struct Case {
        int flags;
        GLenum minFilter, wrap, envMode;
    } cases[] = {
        {0, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT, GL_REPLACE},
        {TEX_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPLACE},
        // GL_CLAMP would mix the border colour into the edge texels: both clamps keep to the edge
        {TEX_CLAMP, GL_LINEAR_MIPMAP_NEAREST, GL_CLAMP_TO_EDGE, GL_REPLACE},
        {TEX_CLAMP_TO_EDGE, GL_LINEAR_MIPMAP_NEAREST, GL_CLAMP_TO_EDGE, GL_REPLACE},
        {TEX_CLAMP | TEX_CLAMP_TO_EDGE, GL_LINEAR_MIPMAP_NEAREST, GL_CLAMP_TO_EDGE, GL_REPLACE},
        {TEX_LINEAR | TEX_CLAMP_TO_EDGE | TEX_MODULATE, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_MODULATE},
        {41263, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_MODULATE},  // the object layer scripts' word; other bits ignored
    };
    int index = textureCreateEmpty(2, 2, GL_RGB, 3);
    const Texture* t = entry(index);
    EXPECT_EQ(t->flags, 0);  // a new entry starts mipmapped, repeating, replacing
    EXPECT_EQ(t->minFilter, (GLenum)GL_LINEAR_MIPMAP_NEAREST);
    for (const Case& c : cases) {
        textureSetFlags(index, c.flags);
        EXPECT_EQ(t->flags, c.flags);
        EXPECT_EQ(t->minFilter, c.minFilter) << c.flags;
        EXPECT_EQ(t->wrap, c.wrap) << c.flags;
        EXPECT_EQ(t->envMode, c.envMode) << c.flags;
    }
}

TEST_F(TextureTest, TheTwoHundredFiftySeventhTextureStopsLoading) {
    EXPECT_EXIT(
        {
            for (int i = 0; i < MAX_TEXTURES; i++) {
                int index = textureCreateEmpty(1, 1, GL_RGB, 3);
                if (i % 3 == 0) textureDelete(index);  // deleted slots still count
            }
            textureCreateEmpty(1, 1, GL_RGB, 3);
        },
        testing::ExitedWithCode(1), "^Error: Too many textures \\(limited to 256\\)\n$");
    // the same limit stops textureLoad
    dir.write("pic.tga", codedTga(1, 1));
    EXPECT_EXIT(
        {
            while (textureTable.count < MAX_TEXTURES) textureCreateEmpty(1, 1, GL_RGB, 3);
            loadFrom("pic.tga");
        },
        testing::ExitedWithCode(1), "^Error: Too many textures \\(limited to 256\\)\n$");
}

// A TGA header of the given kind; the caller appends the colour map and the pixels.
std::string tgaHeader(int colorMapType, int imageType, int mapLength, int mapBits, int width, int height, int bits) {
    std::string h(18, '\0');
    h[1] = (char)colorMapType;
    h[2] = (char)imageType;
    h[5] = (char)mapLength;
    h[7] = (char)mapBits;
    h[12] = (char)width;
    h[14] = (char)height;
    h[16] = (char)bits;
    h[17] = 0x20;
    return h;
}

// Paletted, grey and 16-bit pictures are converted at load to the RGB the manager uploads, each
// pixel exactly: the palette's colour, the grey level on all three channels, 5 bits widened to 8.
TEST_F(TextureTest, PalettedGreyAndSixteenBitPicturesLoadAsRgb) {
    // a palette of two 24-bit entries, stored blue first, and the indexes 0 1 / 1 0
    dir.write("map.tga", tgaHeader(1, 1, 2, 24, 2, 2, 8) + std::string("\x10\x20\x30\x40\x50\x60", 6) +
                             std::string("\x00\x01\x01\x00", 4));
    dir.write("grey.tga", tgaHeader(0, 3, 0, 0, 2, 2, 8) + std::string("\x10\x20\x30\x40", 4));
    // 16 bits: x1111100 00000000 little-endian is pure red in 5-5-5
    dir.write("sixteen.tga", tgaHeader(0, 2, 0, 0, 2, 2, 16) + std::string("\x00\x7c\x00\x7c\x00\x7c\x00\x7c", 8));
    struct Case {
        const char* file;
        uint8_t first[3];   // the top left pixel
        uint8_t second[3];  // the top right one
    } cases[] = {
        {"map.tga", {0x30, 0x20, 0x10}, {0x60, 0x50, 0x40}},
        {"grey.tga", {0x10, 0x10, 0x10}, {0x20, 0x20, 0x20}},
        {"sixteen.tga", {0xFF, 0, 0}, {0xFF, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Texture* t = entry(loadFrom(c.file));
        ASSERT_EQ(t->components, 3);
        ASSERT_EQ(t->format, (GLenum)GL_RGB);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(t->pixels[i], c.first[i]) << i;
            EXPECT_EQ(t->pixels[3 + i], c.second[i]) << i;
        }
    }
}

TEST_F(TextureTest, PicturesTheManagerCannotUseStopWithTheirMessage) {
    dir.write("text.tga", "this is no picture at all, not even a header");
    dir.write("Case.tga", tgaHeader(0, 3, 0, 0, 2, 2, 8) + std::string("\x10\x20\x30\x40", 4));
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"none.tga", "^Error: Error loading 'none.tga': file not found\n$"},
        {"case.tga", "^Error: Error loading 'case.tga': file not found \\(there is 'Case.tga', which differs in case\\)\n$"},
        {"text.tga", "^Error: Error loading 'text.tga': .+\n$"},
    };
    for (const Case& c : cases) EXPECT_EXIT(loadFrom(c.file), testing::ExitedWithCode(1), c.message) << c.file;
}

}  // namespace
