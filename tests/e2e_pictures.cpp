// Damaged pictures stop the real engine with a message naming the file and what is wrong, both as
// the loading screen's picture and as an image section's: declared sizes of zero, sizes a small
// file cannot hold, and a BMP depth that SDL_image would turn into a surface larger than its buffer.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"
#include "test_support.h"

namespace {

void put16(std::string& s, size_t at, unsigned v) {
    s[at] = (char)(v & 0xFF);
    s[at + 1] = (char)(v >> 8 & 0xFF);
}

std::string tga(int type, unsigned width, unsigned height, size_t dataBytes) {
    std::string h(18 + dataBytes, '\x40');
    for (int i = 0; i < 18; i++) h[i] = 0;
    h[2] = (char)type;
    put16(h, 12, width);
    put16(h, 14, height);
    h[16] = 24;
    h[17] = 0x20;
    return h;
}

// A one-pixel Windows BMP whose header declares `bits` per pixel, with 132 bytes of pixel data:
// as much as one row of 1048-bit pixels takes.
std::string bmp(int bits) {
    std::string h(54 + 132, '\x7f');
    const unsigned fields[][2] = {{2, 54 + 132}, {10, 54}, {14, 40}, {18, 1}, {22, 1}};
    h[0] = 'B';
    h[1] = 'M';
    for (int i = 2; i < 54; i++) h[i] = 0;
    for (const auto& f : fields) put16(h, f[0], f[1]);
    put16(h, 26, 1);
    put16(h, 28, bits);
    return h;
}

struct DamagedPicture {
    const char* name;
    std::string data;
    const char* reason;  // what the message says after the file's name
};

const DamagedPicture damagedPictures[] = {
    // width 0 and a height over every size cap: the resampler divided by the width
    {"zero-wide.tga", tga(2, 0, 40000, 0), "Error loading '%s': picture declares 0 x 40000 pixels"},
    // SDL_image gave a surface of 24 bits in 131 bytes per pixel, with rows of 0 bytes
    {"deep.bmp", bmp(1048), "Error loading '%s': picture declares 1048 bits per pixel"},
    // 25 bytes of run-length data for 400 million pixels: a 1 GB allocation, then a read per pixel
    {"huge.tga", tga(10, 20000, 20000, 7), "Error loading '%s': picture declares 20000 x 20000 pixels, more than 67108864"},
    {"long.tga", tga(10, 8192, 8192, 7),
     "Error loading '%s': run-length picture declares 8192 x 8192 pixels: 2097170 bytes needed, the file has 25"},
    // pictures of no pixels were uploaded and drawn
    {"empty-rows.tga", tga(2, 0, 3, 0), "Error loading '%s': picture declares 0 x 3 pixels"},
    {"empty-columns.tga", tga(2, 8, 0, 0), "Error loading '%s': picture declares 8 x 0 pixels"},
};

// The section that names the picture comes first, the script's place last.
std::string expectedMessage(const DamagedPicture& p, const std::string& path) {
    char text[256];
    snprintf(text, sizeof text, p.reason, path.c_str());
    return "): " + std::string(text) + " (file './demo.kvs', line ";
}

void expectRefused(const RunResult& run, const std::string& message) {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
}

TEST(DamagedPictures, LoadingScreenPictureStopsTheEngine) {
    for (const DamagedPicture& p : damagedPictures) {
        SCOPED_TRACE(p.name);
        TempDir dir;
        writeLoadingPictures(dir.path);
        dir.write(std::string("loading/") + p.name, p.data);
        dir.write("demo.kvs", recordingScript(0.04f) +
                                  "[loading]\nstart 1000\nend 1001\nparam 1 1 1 1  0.2 0.1 0.8 0.15\n"
                                  "param 1 1 1 1  0.19 0.09 0.81 0.16  0.002\nstring loading/back.tga\n"
                                  "string loading/" + p.name + "\n");
        // the guard only ends a run that hangs; a refusal takes the engine's start-up time
        RunResult run = runOrvanel(dir.path, {"--batch"}, 30);
        expectRefused(run, expectedMessage(p, std::string("loading/") + p.name));
    }
}

TEST(DamagedPictures, ImageSectionPictureStopsTheEngine) {
    for (const DamagedPicture& p : damagedPictures) {
        SCOPED_TRACE(p.name);
        TempDir dir;
        dir.write(p.name, p.data);
        dir.write("s.spl", "1 1 1 0 0 0 0 0 0\n");
        RunResult run = runDemo(dir.path, recordingScript(0.04f) + "[image]\nstart 0\nend 1\nstring " + p.name +
                                              "\nspline s.spl\n");
        expectRefused(run, expectedMessage(p, p.name));
    }
}

// A PNG with alpha over a red background: clear on the left, half covering on the right, where
// white mixes half and half with the red below.
TEST(PngPictures, AlphaOfAPngBlendsOverTheBackground) {
    TempDir dir;
    writeTgaPicture(dir.file("red.tga"), 8, 8, [](int, int) { return Rgba{255, 0, 0, 255}; });
    dir.write("half.png",
              pngPicture(64, 64, [](int x, int) { return Rgba{255, 255, 255, (uint8_t)(x < 32 ? 0 : 128)}; }));
    dir.write("fill.spl", "0.03125 0.03125 1 0 0 0 0 0 0\n");
    RunResult run = runDemo(dir.path, recordingScript(0.2f, 10) + "gl_panoramic 0\n"
                                          "[background]\nstart 0\nend 1\nstring red.tga\n"
                                          "[image]\nstart 0\nend 1\nlayer 1\nblend SRC_ALPHA ONE_MINUS_SRC_ALPHA\n"
                                          "string half.png\nspline fill.spl\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<Picture> frames = readRecordedFrames(dir.path);
    ASSERT_FALSE(frames.empty());
    const Picture& frame = frames.back();
    for (int y : {40, 120, 200}) {
        const uint8_t* left = frame.at(60, y);
        const uint8_t* right = frame.at(260, y);
        EXPECT_GE(left[0], 245) << y;
        EXPECT_LE(left[1], 10) << y;
        EXPECT_GE(right[0], 245) << y;
        EXPECT_NEAR(right[1], 128, 12) << y;
        EXPECT_NEAR(right[2], 128, 12) << y;
    }
}

// A PNG whose depth its colour type does not have is a damaged file, named as such.
TEST(PngPictures, AnImpossibleDepthIsRefused) {
    TempDir dir;
    dir.write("odd.png", pngFile(2, 2, 16, 3, std::string(2 * 5, '\0')));
    dir.write("s.spl", "1 1 1 0 0 0 0 0 0\n");
    RunResult run = runDemo(dir.path, recordingScript(0.04f) + "[image]\nstart 0\nend 1\nstring odd.png\nspline s.spl\n");
    expectRefused(run, "): Error loading 'odd.png': PNG of 16 bits in colour type 3, which PNG does not have (file "
                       "'./demo.kvs', line ");
}

// A JPEG cut in its scan still loads, after a warning that names it.
TEST(JpegPictures, AJpegWithoutItsEndMarkerLoadsWithAWarning) {
    TempDir dir;
    const std::string whole = readFile(std::string(ORVANEL_SOURCE_DIR) + "/fuzz/corpus/picture/im-17x9-420.jpg");
    ASSERT_GT(whole.size(), 100u);
    dir.write("cut.jpg", whole.substr(0, whole.size() - 20));
    dir.write("s.spl", "1 1 1 0 0 0 0 0 0\n");
    RunResult run = runDemo(dir.path, recordingScript(0.04f) + "[image]\nstart 0\nend 1\nstring cut.jpg\nspline s.spl\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Picture 'cut.jpg' is cut short: the JPEG has no end marker"), std::string::npos) << run.err;
    dir.write("whole.jpg", whole);
    run = runDemo(dir.path, recordingScript(0.04f) + "[image]\nstart 0\nend 1\nstring whole.jpg\nspline s.spl\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("end marker"), std::string::npos) << run.err;
}

}  // namespace
