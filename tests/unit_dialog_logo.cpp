// The dialog's logo is made at build time from src/platform/dialog_logo.tga by
// cmake/picture_header.cmake: the pixels the engine holds against the picture, and the script on
// pictures it must refuse.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/dialog_logo.h"
#include "platform/file.h"
#include "test_support.h"

namespace {

// This is the source tree's root, set at build time by a compile definition, so the tests can read
// files from the tree.
const std::string kSource = ORVANEL_SOURCE_DIR;

// (red, green, blue) of pixel x, y of a 24- or 32-bit surface, whatever its byte order.
void surfaceRgb(const SDL_Surface* surface, int x, int y, Uint8 rgb[3]) {
    const Uint8* p = (const Uint8*)surface->pixels + y * surface->pitch + x * surface->format->BytesPerPixel;
    Uint32 value = 0;
    // Byte i is placed at bits 8 * i, and SDL_GetRGB then picks out the channels with the
    // surface's own masks.
    for (int i = 0; i < surface->format->BytesPerPixel; i++) value |= (Uint32)p[i] << (8 * i);
    SDL_GetRGB(value, surface->format, &rgb[0], &rgb[1], &rgb[2]);
}

// The header the script writes for `picture`, or the exit status and output when it fails.
int runPictureHeader(const TempDir& dir, const std::string& picture, std::string* output) {
    std::string header = dir.file("out.h");
    std::string log = dir.file("log.txt");
    // CMake runs the script in -P mode, with input, output, macro prefix and array name passed as
    // -D definitions. All its output goes to the log file.
    int status = runCommand("'" CMAKE_COMMAND "' -DINPUT='" + picture + "' -DOUTPUT='" + header +
                            "' -DPREFIX=TEST_PICTURE -DARRAY=testPicture -P '" + kSource +
                            "/cmake/picture_header.cmake' > '" + log + "' 2>&1");
    *output = status == 0 ? readFile(header) : readFile(log);
    return status;
}

// A TGA header of 18 bytes with the given type, size, depth and descriptor, then `pixels`.
std::string tgaFile(int type, int width, int height, int depth, int descriptor, const std::string& pixels) {
    std::string header(18, '\0');
    // Byte 0, the image id length, is left at zero. Bytes 12 to 15 hold width and height
    // little-endian. In the descriptor, bit 0x20 means top row first.
    header[2] = (char)type;
    header[12] = (char)(width & 0xFF);
    header[13] = (char)(width >> 8);
    header[14] = (char)(height & 0xFF);
    header[15] = (char)(height >> 8);
    header[16] = (char)depth;
    header[17] = (char)descriptor;
    return header + pixels;
}

// CMake wraps its messages: every run of blanks and line ends becomes one space.
std::string oneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\n' || c == '\t';
        // Blanks at the start and blanks after a space are dropped. A single trailing space may
        // remain.
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

}  // namespace

// Every pixel read from the picture by the engine's loader must match the array that was built
// into the program.
TEST(DialogLogo, HeaderHoldsThePicturesPixels) {
    const char* error = nullptr;
    SDL_Surface* picture = imageLoad((kSource + "/src/platform/dialog_logo.tga").c_str(), &error);
    ASSERT_NE(picture, nullptr) << (error ? error : "");
    ASSERT_EQ(picture->w, DIALOG_LOGO_WIDTH);
    ASSERT_EQ(picture->h, DIALOG_LOGO_HEIGHT);
    int wrong = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < DIALOG_LOGO_HEIGHT; y++) {
        for (int x = 0; x < DIALOG_LOGO_WIDTH; x++) {
            Uint8 rgb[3];
            surfaceRgb(picture, x, y, rgb);
            // The array stores three bytes per pixel, row by row, top row first.
            const unsigned char* held = dialogLogoPixels + (y * DIALOG_LOGO_WIDTH + x) * 3;
            if (held[0] != rgb[0] || held[1] != rgb[1] || held[2] != rgb[2]) {
                if (wrong++ == 0) firstX = x, firstY = y;
            }
        }
    }
    SDL_FreeSurface(picture);
    EXPECT_EQ(wrong, 0) << "first wrong pixel at " << firstX << ", " << firstY;
}

TEST(DialogLogo, ScriptTurnsAPictureIntoRgbBytesTopRowFirst) {
    TempDir dir;
    // 2 x 2, stored blue, green, red, top row first, after an image id of 3 bytes
    std::string pixels = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12);
    std::string file = tgaFile(2, 2, 2, 24, 0x20, pixels);
    // An id length of 3, followed by three bytes after the header, which the script must skip
    // before the pixels.
    file[0] = 3;
    file.insert(18, "id!");
    std::string output;
    ASSERT_EQ(runPictureHeader(dir, dir.write("small.tga", file), &output), 0) << output;
    EXPECT_NE(output.find("#define TEST_PICTURE_WIDTH 2\n"), std::string::npos) << output;
    EXPECT_NE(output.find("#define TEST_PICTURE_HEIGHT 2\n"), std::string::npos) << output;
    // Each stored triple is reversed to red, green, blue. For example, 01 02 03 becomes 03 02 01.
    EXPECT_NE(output.find("testPicture[TEST_PICTURE_WIDTH * TEST_PICTURE_HEIGHT * 3] = {\n"
                          "    0x03,0x02,0x01,0x06,0x05,0x04,0x09,0x08,0x07,0x0c,0x0b,0x0a,\n};"),
              std::string::npos)
        << output;
}

TEST(DialogLogo, ScriptRefusesPicturesItCannotTake) {
    struct Case {
        const char* what;
        std::string file;
        const char* message;
    };
    // This is twelve bytes, four pixels of 24 bits. The 32-bit case uses it twice.
    const std::string four(12, '\x40');
    // The cut-short file is 18 + 11 = 29 bytes, one short of the 30 that 2 x 2 pixels of three
    // bytes need.
    const Case cases[] = {
        {"bottom row first", tgaFile(2, 2, 2, 24, 0x00, four), "not a plain 24-bit TGA stored top row first"},
        {"run-length encoded", tgaFile(10, 2, 2, 24, 0x20, four), "not a plain 24-bit TGA"},
        {"32 bits with alpha", tgaFile(2, 2, 2, 32, 0x28, four + four), "not a plain 24-bit TGA"},
        {"paletted", tgaFile(1, 2, 2, 8, 0x20, four), "not a plain 24-bit TGA"},
        {"cut short", tgaFile(2, 2, 2, 24, 0x20, four.substr(0, 11)), "29 bytes, 30 needed for 2 x 2 pixels"},
        {"no pixels", tgaFile(2, 0, 2, 24, 0x20, ""), "no pixels (0 x 2)"},
        {"shorter than a header", std::string(10, '\0'), "10 bytes, shorter than a TGA header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string picture = dir.write("bad.tga", c.file);
        std::string output;
        EXPECT_NE(runPictureHeader(dir, picture, &output), 0) << output;
        output = oneLine(output);
        // The message must name the file that failed, as well as the reason.
        EXPECT_NE(output.find(picture), std::string::npos) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        // A failed run must leave no header behind.
        EXPECT_NE(access(dir.file("out.h").c_str(), F_OK), 0) << "a header was written";
    }
}

TEST(DialogLogo, GeneratorRemakesThePictureByteForByte) {
    // Without numpy the test fails at once with a clear reason, rather than with a traceback from
    // the generator.
    ASSERT_EQ(runCommand("/usr/bin/python3 -c 'import numpy' 2>/dev/null"), 0)
        << "the generator needs Debian's python3-numpy (tools/install-deps.sh)";
    TempDir out;
    std::string command = "/usr/bin/python3 '" + kSource + "/tools/demo-assets/make-dialog-logo.py' '" +
                          out.file("logo.tga") + "'";
    ASSERT_EQ(runCommand(command), 0) << command;
    std::string fresh = readFile(out.file("logo.tga"));
    EXPECT_FALSE(fresh.empty());
    // The committed picture must be exactly what the generator draws, so that it can always be
    // made again from the script.
    EXPECT_TRUE(fresh == readFile(kSource + "/src/platform/dialog_logo.tga"))
        << "the drawn logo differs from src/platform/dialog_logo.tga (run tools/demo-assets/make-dialog-logo.py)";
}
