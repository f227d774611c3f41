// Capture: the TGA writer, its run-length packets and the choice of the screenshot name.
#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <errno.h>
#include <stdio.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "test_support.h"

namespace {

// Byte buffers serve for RGB input, for pixels stored blue, green, red and for whole packet
// streams alike.
typedef std::vector<uint8_t> Bytes;

// Pixels named by letters, each letter its own colour, as red, green, blue bytes.
Bytes letterPixels(const std::string& letters) {
    // Red is the letter's code, green three times it kept to one byte, and blue 255 minus it, so
    // different letters always give different red and so different pixels. For example, 'A' (65)
    // gives 65, 195, 190.
    Bytes rgb;
    for (char c : letters) {
        rgb.push_back((uint8_t)c);
        rgb.push_back((uint8_t)(c * 3));
        rgb.push_back((uint8_t)(255 - c));
    }
    return rgb;
}

// The stored form of one pixel: blue, green, red.
Bytes bgr(char c) {
    // The RGB triple of the letter is reversed into the order the packets store.
    Bytes rgb = letterPixels(std::string(1, c));
    return {rgb[2], rgb[1], rgb[0]};
}

// The high bit of the header marks a run and the low seven bits hold the count minus one, so a
// count of 2 gives 0x81 and 127 gives 0xFE. One stored pixel follows.
Bytes runPacket(int count, char c) {
    Bytes out = {(uint8_t)((count - 1) | 0x80)};
    Bytes pixel = bgr(c);
    out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

// The header is the count minus one with the high bit clear ("A" gives 0x00), followed by every
// pixel in stored order.
Bytes rawPacket(const std::string& letters) {
    Bytes out = {(uint8_t)(letters.size() - 1)};
    for (char c : letters) {
        Bytes pixel = bgr(c);
        out.insert(out.end(), pixel.begin(), pixel.end());
    }
    return out;
}

Bytes join(const std::vector<Bytes>& packets) {
    Bytes out;
    for (const Bytes& p : packets) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The buffer has room for a header before every pixel, plus four bytes, so even an empty input has
// a valid pointer. tgaEncodeRle returns the number of bytes it wrote, and the buffer is cut to
// that. Bytes past a whole pixel are ignored.
Bytes encode(const Bytes& rgb) {
    size_t count = rgb.size() / 3;
    Bytes out(count * 4 + 4);
    out.resize(tgaEncodeRle(rgb.data(), count, out.data()));
    return out;
}

std::string repeat(const std::string& unit, int times) {
    std::string text;
    for (int i = 0; i < times; i++) text += unit;
    return text;
}

// Distinct letters: no two neighbours equal.
std::string distinct(int count) {
    std::string text;
    // The letters cycle through A to Z, so 128 of them repeat letters but never next to each
    // other.
    for (int i = 0; i < count; i++) text += (char)('A' + i % 26);
    return text;
}

// Each case gives the exact bytes expected. For example, 300 equal pixels split into 127 + 127 +
// 46, with headers 0xFE, 0xFE and 0xAD (45 | 0x80). A run of 128 can't fit one packet, so its last
// pixel goes alone into a raw packet. A run of 129 leaves two, which still form a run.
TEST(TgaPackets, ExactBytesOfEachPacketShape) {
    struct Case {
        const char* name;
        std::string pixels;
        Bytes expected;
    } cases[] = {
        {"two equal pixels: one run", "AA", {0x81, bgr('A')[0], bgr('A')[1], bgr('A')[2]}},
        {"two different pixels: one raw packet", "AB", join({{0x01}, bgr('A'), bgr('B')})},
        {"300 equal pixels: runs of 127, 127 and 46", repeat("A", 300), join({{0xFE}, bgr('A'), {0xFE}, bgr('A'),
                                                                              {0xAD}, bgr('A')})},
        {"one pixel", "A", rawPacket("A")},
        {"raw stops before a pair", "ABB", join({rawPacket("A"), runPacket(2, 'B')})},
        {"run then a lone pixel", "AAB", join({runPacket(2, 'A'), rawPacket("B")})},
        {"raw packets hold 127 pixels", distinct(128),
         join({rawPacket(distinct(127)), rawPacket(distinct(128).substr(127))})},
        {"a run of 128 leaves one pixel for a raw packet", repeat("A", 128),
         join({runPacket(127, 'A'), rawPacket("A")})},
        {"a run of 129 ends with a run of two", repeat("A", 129), join({runPacket(127, 'A'), runPacket(2, 'A')})},
        {"mixed", "ABCCCDDE", join({rawPacket("AB"), runPacket(3, 'C'), runPacket(2, 'D'), rawPacket("E")})},
    };
    for (const Case& c : cases) {
        // The case name is printed with any failure inside this iteration.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(letterPixels(c.pixels)), c.expected);
    }
    // No pixels gives no bytes at all, not an empty packet.
    EXPECT_EQ(encode({}), Bytes{});
}

// Reads packets back, checking their shape: every packet at most 127 pixels, runs of two or
// more, no raw packet holding two equal neighbours, no run that could have gone on.
Bytes decodeChecked(const Bytes& encoded, size_t pixelCount) {
    Bytes bgrPixels;
    size_t at = 0;
    while (at < encoded.size()) {
        int header = encoded[at++];
        // A header of 0x00 to 0x7F gives 1 to 128 pixels, so the check below catches a packet of
        // 128.
        int count = (header & 0x7F) + 1;
        EXPECT_LE(count, 127);
        if (header & 0x80) {
            EXPECT_GE(count, 2);
            // A run stores its colour once, so the three bytes are copied count times but the read
            // position moves on only three.
            for (int i = 0; i < count; i++) bgrPixels.insert(bgrPixels.end(), &encoded[at], &encoded[at] + 3);
            at += 3;
            // a run shorter than 127 stops only where the colour changes
            if (count < 127 && at + 4 <= encoded.size()) {
                EXPECT_FALSE(std::equal(&encoded[at - 3], &encoded[at], &encoded[at + 1]));
            }
        } else {
            for (int i = 0; i < count; i++, at += 3) {
                if (i > 0) {
                    // Each pixel is compared with the one before it in the same packet. Two equal
                    // pixels should have started a run.
                    EXPECT_FALSE(std::equal(&encoded[at - 3], &encoded[at], &encoded[at]));
                }
                bgrPixels.insert(bgrPixels.end(), &encoded[at], &encoded[at] + 3);
            }
        }
    }
    // A stream that decodes to too many or too few pixels fails here, even if every packet is well
    // formed.
    EXPECT_EQ(bgrPixels.size(), pixelCount * 3);
    return bgrPixels;
}

TEST(TgaPackets, DecodeToTheInputForManyPatterns) {
    uint32_t seed = 12345;
    // This is a linear congruential step. The comma operator stores the new seed and then yields
    // its upper 16 bits.
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    for (int pattern = 0; pattern < 40; pattern++) {
        SCOPED_TRACE(pattern);
        // Each pattern has 1 to 1200 pixels.
        int count = 1 + (int)(next() % 1200);
        int colours = 1 + pattern % 4;         // few colours make runs, more make raw stretches
        int stretch = 1 + (int)(next() % 300);  // how long a colour tends to last
        Bytes rgb;
        int colour = 0;
        for (int i = 0; i < count; i++) {
            // On each pixel there is a 1 in `stretch` chance of drawing a colour again, which may
            // be the same one.
            if (next() % stretch == 0) colour = (int)(next() % colours);
            // Channel values stay below 256 (at most 3 * 70 + 2 = 212) and differ between colours,
            // so equal pixels mean equal colours.
            for (int k = 0; k < 3; k++) rgb.push_back((uint8_t)(colour * 70 + k));
        }
        Bytes decoded = decodeChecked(encode(rgb), count);
        // The decoded bytes are blue, green, red, so the first byte is compared with the input's
        // third. The loop stops at the shorter buffer, because decodeChecked has already reported
        // a length mismatch.
        for (size_t i = 0; i < rgb.size() && i < decoded.size(); i += 3) {
            ASSERT_EQ(decoded[i], rgb[i + 2]) << "pixel " << i / 3;
            ASSERT_EQ(decoded[i + 1], rgb[i + 1]) << "pixel " << i / 3;
            ASSERT_EQ(decoded[i + 2], rgb[i]) << "pixel " << i / 3;
        }
    }
}

// The packets exactly as the format's rules build them, pixel by pixel, with no shortcut.
Bytes referenceEncode(const Bytes& rgb) {
    const size_t count = rgb.size() / 3;
    // Two pixels, given by index, are compared as three-byte triples.
    auto same = [&rgb](size_t a, size_t b) { return std::equal(&rgb[a * 3], &rgb[a * 3] + 3, &rgb[b * 3]); };
    // The pixel is appended with red and blue swapped, as the packets store it.
    auto put = [&rgb](Bytes& out, size_t i) { out.insert(out.end(), {rgb[i * 3 + 2], rgb[i * 3 + 1], rgb[i * 3]}); };
    Bytes out;
    size_t current = 0;
    while (current < count) {
        size_t run = 1;
        while (current + run < count && run < 127 && same(current + run, current)) run++;
        if (run >= 2) {
            out.push_back((uint8_t)(0x80 | (run - 1)));
            put(out, current);
            current += run;
            continue;
        }
        Bytes packet;
        size_t held = 0;
        // A raw packet takes pixels until the next one would begin an equal pair, or until 127 are
        // held. That pair is left for a run packet on the next pass. For example, "ABB" gives raw
        // "A", then a run of B.
        while (!(current + 1 < count && same(current + 1, current)) && held < 127) {
            put(packet, current);
            held++;
            current++;
            if (current == count) break;
        }
        if (held) {
            // The header is the number of pixels minus one, with the high bit clear.
            out.push_back((uint8_t)(held - 1));
            out.insert(out.end(), packet.begin(), packet.end());
        }
    }
    return out;
}

TEST(TgaPackets, SameBytesAsThePacketRulesForEveryLengthAndPlacement) {
    // mostly distinct pixels with equal pairs and runs dropped in at every offset, so that long
    // raw packets meet their ends, the 127 limit and the end of the pixels at every position
    uint32_t seed = 777;
    // The upper 24 bits of the seed give the three random channel bytes below.
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    // Every count from 0 to 64 is tried, then every 37th up to 700, so each small length and
    // several past 127, 254 and 381 are covered.
    for (int count = 0; count < 700; count += count < 64 ? 1 : 37)
        for (int density : {0, 3, 20, 200}) {
            Bytes rgb;
            for (int i = 0; i < count; i++) {
                // With density 0 there is never a repeat. Otherwise a pixel copies the previous
                // one with a chance of 1 in density, which forms pairs and longer runs.
                bool repeat = i > 0 && density && next() % density == 0;
                if (repeat) {
                    rgb.insert(rgb.end(), rgb.end() - 3, rgb.end());
                } else {
                    uint32_t v = next();
                    rgb.insert(rgb.end(), {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16)});
                }
            }
            ASSERT_EQ(encode(rgb), referenceEncode(rgb)) << count << " pixels, density " << density;
        }
    // runs of every length up to past two packets, between distinct pixels
    for (int run = 1; run < 260; run++) {
        // The C run goes from 1 to 259, which covers one pixel, pairs, exactly 127, 128, 254 and
        // past two full packets. It sits between distinct pixels and is followed by 1 to 7 Fs.
        Bytes rgb = letterPixels("AB" + repeat("C", run) + "DE" + repeat("F", run % 7 + 1));
        ASSERT_EQ(encode(rgb), referenceEncode(rgb)) << "run " << run;
    }
}

// A picture bottom row first, as OpenGL reads it: row y counted from the bottom.
Bytes testPicture(int width, int height, int kind) {
    Bytes rgb;
    uint32_t noise = 99;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // The generator steps for every pixel, so the noise does not depend on the kind.
            noise = noise * 1664525u + 1013904223u;
            uint8_t r, g, b;
            // Here y counts from the bottom. The lowest third has no red, green follows x, and
            // blue fills the upper half. Every seventh row is flat grey 17, and the top quarter is
            // all black, so that run continues from one row into the next.
            if (kind == 0) {  // a gradient with flat lines, over a black band whose runs span rows
                r = (uint8_t)(y < height / 3 ? 0 : 200);
                // A picture one pixel wide would otherwise divide by zero.
                g = (uint8_t)(x * 255 / (width > 1 ? width - 1 : 1));
                b = (uint8_t)(y > height / 2 ? 255 : 0);
                if (y % 7 == 0) r = g = b = 17;
                if (y >= height * 3 / 4) r = g = b = 0;
            } else {  // noise: raw packets everywhere
                r = (uint8_t)(noise >> 24);
                g = (uint8_t)(noise >> 16);
                b = (uint8_t)(noise >> 8);
            }
            rgb.push_back(r);
            rgb.push_back(g);
            rgb.push_back(b);
        }
    return rgb;
}

// Decodes with SDL_image and compares with the pixels as written, bottom row first.
void expectDecodesTo(const std::string& path, const Bytes& rgb, int width, int height) {
    // The 1 makes the load close the stream it reads from.
    SDL_Surface* surface = IMG_LoadTyped_RW(SDL_RWFromFile(path.c_str(), "rb"), 1, (char*)"TGA");
    ASSERT_NE(surface, nullptr) << IMG_GetError();
    ASSERT_EQ(surface->w, width);
    ASSERT_EQ(surface->h, height);
    SDL_PixelFormat* format = surface->format;
    SDL_LockSurface(surface);
    int mismatches = 0;
    for (int y = 0; y < height && mismatches < 5; y++)
        for (int x = 0; x < width; x++) {
            // Each row starts at a multiple of the pitch, which may be wider than the pixels
            // themselves.
            const uint8_t* p = (const uint8_t*)surface->pixels + y * surface->pitch + x * format->BytesPerPixel;
            Uint32 value = 0;
            memcpy(&value, p, format->BytesPerPixel);
            uint8_t r, g, b;
            SDL_GetRGB(value, format, &r, &g, &b);
            // Surface row y is taken from row height - 1 - y of the input. For example, with
            // height 4, the top row y = 0 reads input row 3.
            const uint8_t* expected = &rgb[((size_t)(height - 1 - y) * width + x) * 3];  // surface rows top first
            if (r != expected[0] || g != expected[1] || b != expected[2]) {
                ADD_FAILURE() << path << " pixel " << x << "," << y << ": " << (int)r << " " << (int)g << " "
                              << (int)b << ", expected " << (int)expected[0] << " " << (int)expected[1] << " "
                              << (int)expected[2];
                // After five mismatches both loops stop, so a wholly wrong picture does not flood
                // the output.
                if (++mismatches == 5) break;
            }
        }
    SDL_UnlockSurface(surface);
    SDL_FreeSurface(surface);
}

TEST(WriteTga, StandardDecoderReadsBothTypesAsWritten) {
    TempDir dir;
    struct Size {
        int width, height;
    } sizes[] = {{1, 1}, {2, 1}, {3, 2}, {127, 3}, {320, 240}};
    for (const Size& size : sizes)
        for (int kind = 0; kind < 2; kind++)
            for (int compress = 0; compress < 2; compress++) {
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " kind " +
                             std::to_string(kind) + " compress " + std::to_string(compress));
                Bytes rgb = testPicture(size.width, size.height, kind);
                Bytes scratch = rgb;  // the plain writer swaps red and blue in place
                std::string path = dir.file("t.tga");
                ASSERT_EQ(writeTga(path.c_str(), scratch.data(), size.width, size.height, compress), 1);
                std::string file = readFile(path);
                ASSERT_GE(file.size(), 18u);
                // Image type 10 is run-length encoded true colour and 2 is plain. Width and height
                // are little-endian at bytes 12 to 15 (320 gives 0x40, 0x01), followed by a depth
                // of 24 and descriptor 0, which means bottom row first.
                const uint8_t expectedHeader[18] = {0, 0, (uint8_t)(compress ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                    (uint8_t)(size.width & 0xFF), (uint8_t)(size.width >> 8),
                                                    (uint8_t)(size.height & 0xFF), (uint8_t)(size.height >> 8),
                                                    24, 0};
                EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), Bytes(expectedHeader, expectedHeader + 18));
                // The compressed body must equal the packets of the unswapped input.
                if (compress) EXPECT_EQ(Bytes(file.begin() + 18, file.end()), encode(rgb));
                else EXPECT_EQ(file.size(), 18u + (size_t)size.width * size.height * 3);
                expectDecodesTo(path, rgb, size.width, size.height);
            }
}

// The 12 equal pixels of a 3 x 4 picture must form one run of 12 across the rows, not one run per
// row.
TEST(WriteTga, PacketsSpanRows) {
    TempDir dir;
    Bytes rgb = letterPixels(repeat("A", 3 * 4));
    std::string path = dir.file("rows.tga");
    ASSERT_EQ(writeTga(path.c_str(), rgb.data(), 3, 4, 1), 1);
    std::string file = readFile(path);
    EXPECT_EQ(Bytes(file.begin() + 18, file.end()), runPacket(12, 'A'));
    expectDecodesTo(path, rgb, 3, 4);
}

TEST(WriteTga, FailuresReturnZeroWithTheReason) {
    TempDir dir;
    mkdir(dir.file("adirectory").c_str(), 0755);
    Bytes rgb = testPicture(64, 64, 1);
    struct Case {
        std::string path;
        int width;
        int error;
    } cases[] = {
        {dir.file("missing/x.tga"), 64, ENOENT},
        {dir.file("adirectory"), 64, EISDIR},
        {"/dev/full", 64, ENOSPC},  // opens, but the bytes find no room
        {dir.file("wide.tga"), 70000, EINVAL},
    };
    for (const Case& c : cases)
        for (int compress = 0; compress < 2; compress++) {
            SCOPED_TRACE(c.path + (compress ? " compressed" : " plain"));
            Bytes scratch = rgb;
            // The error expected in each case differs from EEXIST, so a pass means writeTga itself
            // set errno.
            errno = EEXIST;  // a stale reason must not survive
            EXPECT_EQ(writeTga(c.path.c_str(), scratch.data(), c.width, 1, compress), 0);
            EXPECT_EQ(errno, c.error) << strerror(errno);
        }
}

TEST(ScreenshotName, FirstFreeOfAHundredNames) {
    TempDir dir;
    ScopedChdir inside(dir.path);
    // The buffer holds "screen00.tga", which is 12 characters plus the terminator.
    char name[16];
    ASSERT_EQ(captureScreenshotName(name), 1);
    EXPECT_STREQ(name, "screen00.tga");

    // The names are tried in number order, and the first missing one is returned.
    dir.write("screen00.tga", "x");
    dir.write("screen01.tga", "x");
    ASSERT_EQ(captureScreenshotName(name), 1);
    EXPECT_STREQ(name, "screen02.tga");

    // The lowest gap wins, even though higher names are also free.
    remove(dir.file("screen00.tga").c_str());
    ASSERT_EQ(captureScreenshotName(name), 1);
    EXPECT_STREQ(name, "screen00.tga");
    // a link that leads nowhere takes its name: a write there would go where it leads
    ASSERT_EQ(symlink("/nowhere/shot.tga", dir.file("screen00.tga").c_str()), 0);
    ASSERT_EQ(captureScreenshotName(name), 1);
    EXPECT_STREQ(name, "screen02.tga");
    remove(dir.file("screen00.tga").c_str());

    // All hundred names from screen00 to screen99 are taken.
    for (int i = 0; i < 100; i++) {
        char taken[16];
        snprintf(taken, sizeof taken, "screen%02d.tga", i);
        dir.write(taken, "x");
    }
    EXPECT_EQ(captureScreenshotName(name), 0) << "all hundred taken: nothing to write";
    // The only free name is returned, even from the middle of the range.
    remove(dir.file("screen57.tga").c_str());
    ASSERT_EQ(captureScreenshotName(name), 1);
    EXPECT_STREQ(name, "screen57.tga");
}

}  // namespace
