// Picture sections in recorded frames: background, image, image2D, imageMatrix and imagePart.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

// Channels may differ by this much: the driver filters and may compress textures.
const int TOLERANCE = 10;

const Rgba RED = {255, 0, 0, 255};
const Rgba GREEN = {0, 255, 0, 255};
const Rgba BLUE = {0, 0, 255, 255};
const Rgba WHITE = {255, 255, 255, 255};
const Rgba BLACK = {0, 0, 0, 255};

// Image transform A that maps a 64-pixel picture onto the whole viewport of the default view.
const char* FILL_SPLINE = "0.03125 0.03125 1 0 0 0 0 0 0\n";

bool near(const uint8_t* rgb, Rgba colour, int tolerance = TOLERANCE) {
    return abs(rgb[0] - colour.r) <= tolerance && abs(rgb[1] - colour.g) <= tolerance &&
           abs(rgb[2] - colour.b) <= tolerance;
}

std::string describe(const uint8_t* rgb) {
    return std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " + std::to_string(rgb[2]);
}

#define EXPECT_PIXEL(picture, x, y, colour)                                                 \
    EXPECT_TRUE(near((picture).at(x, y), colour)) << "pixel " << (x) << "," << (y) << " is " \
                                                  << describe((picture).at(x, y))

// A 64 x 64 picture of four quadrants: red top left, green top right, blue bottom left, white.
void writeQuadrants(const std::string& path) {
    writeTgaPicture(path, 64, 64,
                    [](int x, int y) { return y < 32 ? (x < 32 ? RED : GREEN) : (x < 32 ? BLUE : WHITE); });
}

void writeFlat(const std::string& path, Rgba colour, int width = 8, int height = 8) {
    writeTgaPicture(path, width, height, [colour](int, int) { return colour; });
}

// Rows [from, to) of the picture are black in every pixel.
void expectBlackRows(const Picture& frame, int from, int to) {
    for (int y = from; y < to; y++)
        for (int x = 0; x < frame.width; x++)
            if (!near(frame.at(x, y), BLACK, 0)) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << describe(frame.at(x, y));
                return;
            }
}

TEST(ImageSections, BackgroundFillsTheLetterboxBandUpright) {
    TempDir dir;
    writeQuadrants(dir.file("quadrants.tga"));
    RunResult run = runDemo(dir.path, recordingScript(0.04f) + "gl_panoramic 1\n"
                                                               "[background]\nstart 0\nend 5\nstring quadrants.tga\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<Picture> frames = readRecordedFrames(dir.path);
    ASSERT_FALSE(frames.empty());
    const Picture& frame = frames.back();
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 240);
    // 320 / (16 / 9) = 180 rows of picture between 30 black rows above and below
    EXPECT_PIXEL(frame, 80, 75, RED);
    EXPECT_PIXEL(frame, 240, 75, GREEN);
    EXPECT_PIXEL(frame, 80, 165, BLUE);
    EXPECT_PIXEL(frame, 240, 165, WHITE);
    EXPECT_PIXEL(frame, 100, 32, RED);
    EXPECT_PIXEL(frame, 100, 207, BLUE);
    expectBlackRows(frame, 0, 30);
    expectBlackRows(frame, 210, 240);
}

// Frame k of a run at 8 frames a second shows demo time k / 8; its exec sees the run time the
// frame before left, (k - 1) / 8.
float execRunTime(int frame, float start = 0.0f) {
    float runTime = (float)(frame - 1) / 8.0f - start;
    return runTime < 0.0f ? 0.0f : runTime;
}

TEST(ImageSections, ImageWithAlphaTestDissolvesOverItsSpan) {
    TempDir dir;
    // white over red, alpha rising from 0 at the left edge to 255 at the right
    writeTgaPicture(
        dir.file("fade.tga"), 64, 64,
        [](int x, int y) { return Rgba{255, (uint8_t)(y < 32 ? 255 : 0), (uint8_t)(y < 32 ? 255 : 0), (uint8_t)(x * 255 / 63)}; },
        true);
    dir.write("fill.spl", FILL_SPLINE);
    RunResult run = runDemo(dir.path, recordingScript(1.0f, 8) + "gl_panoramic 0\n"
                                          "[image]\nstart 0\nend 1\nalpha GREATER 0 1\nstring fade.tga\nspline fill.spl\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<Picture> frames = readRecordedFrames(dir.path);
    ASSERT_EQ(frames.size(), 9u);
    for (int k = 0; k < 8; k++) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const Picture& frame = frames[k];
        float reference = execRunTime(k);
        // the texel column whose alpha passes the reference, in window columns
        float boundary = (63.0f * reference + 0.5f) / 64.0f * 320.0f;
        // the picture repeats: its edge columns filter with the opposite edge, so look inside
        int first = 4;
        while (first < 316 && near(frame.at(first, 60), BLACK)) first++;
        EXPECT_NEAR(first, boundary < 4.0f ? 4.0f : boundary, 4.0);
        for (int x = first + 1; x < 316; x++) {
            if (!near(frame.at(x, 60), WHITE) || !near(frame.at(x, 180), RED)) {
                ADD_FAILURE() << "column " << x << " right of the dissolve is " << describe(frame.at(x, 60)) << " over "
                              << describe(frame.at(x, 180));
                break;
            }
        }
    }
    expectBlackRows(frames[8], 0, 240);  // at its end time the section is stopped
}

TEST(ImageSections, SectionsDrawInLayerOrderThenLatestStartFirst) {
    TempDir dir;
    writeFlat(dir.file("a.tga"), RED);
    writeFlat(dir.file("b.tga"), GREEN);
    writeFlat(dir.file("c.tga"), BLUE);
    writeFlat(dir.file("d.tga"), WHITE);
    RunResult run = runDemo(dir.path, recordingScript(1.0f, 8) + "gl_panoramic 0\n"
                                          "[background]\nstart 0\nend 1\nstring a.tga\n"
                                          "[background]\nstart 0\nend 1\nstring b.tga\n"
                                          "[background]\nstart 0.5\nend 1\nstring c.tga\n"
                                          "[background]\nstart 0.75\nend 1\nlayer 1\nstring d.tga\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<Picture> frames = readRecordedFrames(dir.path);
    ASSERT_EQ(frames.size(), 9u);
    // a and b start together: b, read later, is drawn first and a over it; c, started later on
    // the same layer, is drawn before both; d on the higher layer last
    EXPECT_PIXEL(frames[2], 160, 120, RED);
    EXPECT_PIXEL(frames[5], 160, 120, RED);
    EXPECT_PIXEL(frames[7], 160, 120, WHITE);
}

TEST(ImageSections, ImagePartRevealsTheFractionAndStretchesTheBoundaryColumn) {
    TempDir dir;
    // red rises by 4 a column, blue marks the picture
    writeTgaPicture(dir.file("ramp.tga"), 64, 64, [](int x, int) { return Rgba{(uint8_t)(x * 4), 0, 160, 255}; });
    dir.write("fill.spl", FILL_SPLINE);
    RunResult run = runDemo(dir.path, recordingScript(1.0f, 8) + "gl_panoramic 0\n"
                                          "[imagePart]\nstart 0\nend 1\nparam 0 1\nstring ramp.tga\nspline fill.spl\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<Picture> frames = readRecordedFrames(dir.path);
    ASSERT_EQ(frames.size(), 9u);
    for (int k = 2; k < 8; k++) {
        SCOPED_TRACE("frame " + std::to_string(k));
        float f = execRunTime(k);  // the fraction runs from 0 to 1 over the duration of 1
        for (int x = 4; x < 316; x++) {
            // left of f * 320 the picture undistorted, right of it the column at f
            float s = (x + 0.5f) / 320.0f < f ? (x + 0.5f) / 320.0f : f;
            float red = 4.0f * (64.0f * s - 0.5f);
            const uint8_t* pixel = frames[k].at(x, 120);
            if (abs(pixel[0] - (int)(red + 0.5f)) > TOLERANCE || abs(pixel[2] - 160) > TOLERANCE) {
                ADD_FAILURE() << "column " << x << " is " << describe(pixel) << ", expected red " << red;
                break;
            }
        }
    }
}

TEST(ImageSections, ImageMatrixDrawsTheRoundedUpNumberOfCopies) {
    TempDir dir;
    writeFlat(dir.file("dot.tga"), WHITE, 32, 32);
    writeFlat(dir.file("tinted.tga"), WHITE, 32, 32);  // its own texture: flags are per picture
    // the first copy at x = -0.75, 0.16 view units wide; each step 0.5 units to the right
    dir.write("base.spl", "0.005 0.005 1 0 0 0 -0.75 0 0\n");
    dir.write("step.spl", "1 1 1 0 0 0 100 0 0\n");
    dir.write("white.spl", "1 1 1 1\n");
    dir.write("red.spl", "1 0 0 1\n");
    std::string script = recordingScript(1.0f, 8) + "gl_panoramic 0\n";
    struct Slice {
        const char* params;
        const char* picture;
        const char* colour;
        std::vector<Rgba> copies;  // at x = -0.75, -0.25, 0.25, 0.75
    } slices[] = {
        {"2.5 0 1", "dot.tga", "white.spl", {WHITE, WHITE, WHITE, BLACK}},
        {"0 0 1", "dot.tga", "white.spl", {BLACK, BLACK, BLACK, BLACK}},
        {"4 0 1", "dot.tga", "white.spl", {WHITE, WHITE, WHITE, WHITE}},
        {"1 1 1", "tinted.tga", "red.spl", {RED, BLACK, BLACK, BLACK}},  // modulation tints
    };
    for (int i = 0; i < 4; i++)
        script += "[imageMatrix]\nstart " + std::to_string(i * 0.25) + "\nend " + std::to_string(i * 0.25 + 0.25) +
                  "\nparam " + slices[i].params + "\nstring " + slices[i].picture +
                  "\nspline base.spl\nspline step.spl\nspline " + slices[i].colour + "\n";
    RunResult run = runDemo(dir.path, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<Picture> frames = readRecordedFrames(dir.path);
    ASSERT_EQ(frames.size(), 9u);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(std::string("params ") + slices[i].params);
        const Picture& frame = frames[2 * i + 1];
        for (int copy = 0; copy < 4; copy++) EXPECT_PIXEL(frame, 40 + 80 * copy, 120, slices[i].copies[copy]);
        EXPECT_PIXEL(frame, 80, 120, BLACK);  // between the copies
    }
}

TEST(ImageSections, Image2DIsHalfTheViewHighWithItsAspectRatio) {
    // a 2:1 picture spans 2 by 1 units of a view 2 * aspect ratio wide and 2 high
    struct Case {
        const char* variables;
        int left, top, right, bottom;  // the picture's pixels, inclusive
    } cases[] = {
        {"gl_panoramic 0\n", 40, 60, 279, 179},  // 8/3 by 2 units over 320 x 240
        {"gl_panoramic 1\n", 70, 75, 249, 164},  // 32/9 by 2 units over the band of 320 x 180
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variables);
        TempDir dir;
        // green over blue
        writeTgaPicture(dir.file("wide.tga"), 64, 32, [](int, int y) { return y < 16 ? GREEN : BLUE; });
        dir.write("flat.spl", "1 1 0 0 0\n");
        RunResult run = runDemo(dir.path, recordingScript(0.04f) + c.variables +
                                              "[image2D]\nstart 0\nend 1\nstring wide.tga\nspline flat.spl\n");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<Picture> frames = readRecordedFrames(dir.path);
        ASSERT_FALSE(frames.empty());
        const Picture& frame = frames.back();
        const int middle = (c.top + c.bottom) / 2;
        EXPECT_PIXEL(frame, c.left + 3, c.top + 3, GREEN);
        EXPECT_PIXEL(frame, c.right - 3, c.top + 3, GREEN);
        EXPECT_PIXEL(frame, c.left + 3, c.bottom - 3, BLUE);
        EXPECT_PIXEL(frame, c.right - 3, c.bottom - 3, BLUE);
        EXPECT_PIXEL(frame, c.left - 3, middle, BLACK);
        EXPECT_PIXEL(frame, c.right + 3, middle, BLACK);
        EXPECT_PIXEL(frame, 160, c.top - 3, BLACK);
        EXPECT_PIXEL(frame, 160, c.bottom + 3, BLACK);
    }
}

TEST(ImageSections, Image2DWithoutSplineFollowsTheKeysAndPrintsItsValues) {
    TempDir dir;
    writeFlat(dir.file("pic.tga"), WHITE);
    auto hold = [](const char* key) {
        return std::string("xdotool keydown --window $WIN ") + key + "; sleep 0.3; xdotool keyup --window $WIN " + key +
               "; sleep 0.2; ";
    };
    // the first press is repeated until its line is out: keys sent as the window opens may be lost
    std::string actions = "for i in $(seq 40); do " + hold("c") + "[ -s \"$ENGINE_OUT\" ] && break; done; " +
                          hold("i") + hold("u") + hold("h") + hold("c") + hold("r") + hold("c") +
                          "xdotool key --window $WIN Escape";
    RunResult run = runDemo(dir.path,
                            "sound 0\ndemo_end 0\ngl_width 320\ngl_height 240\ndemo_name image2d-keys\n"
                            "[image2D]\nstart 0\nend 1000\nstring pic.tga\n",
                            {"--batch"}, windowDriver("image2d-keys", actions));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(run.out.substr(at, end - at));
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0], "1.000000 1.000000 0.000000 0.000000 0.000000");
    float scaleX, scaleY, angle, x, y;
    ASSERT_EQ(sscanf(lines[1].c_str(), "%f %f %f %f %f", &scaleX, &scaleY, &angle, &x, &y), 5) << lines[1];
    EXPECT_GT(scaleX, 1.0f);
    EXPECT_EQ(scaleX, scaleY);
    EXPECT_GT(angle, 0.0f);
    EXPECT_EQ(angle, (float)(int)angle) << "one degree a frame";
    EXPECT_EQ(x, 0.0f);
    EXPECT_GT(y, 0.0f);
    EXPECT_EQ(lines[2], "1.000000 1.000000 0.000000 0.000000 0.000000") << "r resets";
}

TEST(ImageSections, LoadStopsOnBadSectionsAndMissingPictures) {
    struct Case {
        const char* section;
        const char* message;
    } cases[] = {
        {"[imageMatrix]\nparam 70000 0 0\nstring dot.tga\nspline s.spl\nspline s.spl\nspline c.spl\n",
         "Error: imageMatrix (0, 0.000000 -> 1.000000): Found 70000 copies, but at most 65536 allowed (file './demo.kvs', line "},
        {"[imageMatrix]\nparam 2 0.5 0\nstring dot.tga\nspline s.spl\nspline s.spl\nspline c.spl\n",
         "Error: imageMatrix (0, 0.000000 -> 1.000000): invalid modulation 0.5 (0 or 1) (file './demo.kvs', line "},
        {"[image]\nstring dot.tga\n", "Error: image (0, 0.000000 -> 1.000000): 1 spline needed (file './demo.kvs', line "},
        {"[background]\nstring none.tga\n", "): Error loading 'none.tga': file not found (file './demo.kvs', line "},
        {"[image]\nstring none.tga\nspline s.spl\n", "): Error loading 'none.tga': file not found (file './demo.kvs', line "},
        {"[image2D]\nstring none.tga\n", "): Error loading 'none.tga': file not found (file './demo.kvs', line "},
        {"[imageMatrix]\nparam 2 1 0\nstring none.tga\nspline s.spl\nspline s.spl\nspline c.spl\n",
         "): Error loading 'none.tga': file not found (file './demo.kvs', line "},
        {"[imagePart]\nparam 0 1\nstring none.tga\nspline s.spl\n", "): Error loading 'none.tga': file not found (file './demo.kvs', line "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        TempDir dir;
        writeFlat(dir.file("dot.tga"), WHITE);
        dir.write("s.spl", "1 1 1 1 1 1 1 1 1\n");
        dir.write("c.spl", "1 1 1 1\n");
        std::string section = c.section;
        section.insert(section.find('\n') + 1, "start 0\nend 1\n");
        RunResult run = runDemo(dir.path, recordingScript(0.04f) + section);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// A white picture reaches the window's edges white, drawn as the background and through the
// filters that copy the frame: with GL_CLAMP the black border colour was filtered into the edge
// texels, a rim 20 pixels wide for a 16 x 16 picture. The render targets are the window's size,
// so that a copy fills them.
TEST(ImageSections, WhitePicturesStayWhiteToTheEdgesAlsoThroughFilters) {
    struct Effect {
        const char* type;
        const char* body;
    };
    const Effect effects[] = {
        {nullptr, ""},
        {"efxBoxBlur", "param 4\n"},
        {"efxGlow", "param 0.5 0.5 0.5  2  4\n"},
        {"efxBlackWhite", "param 1 1\n"},
        {"efxRadialBlur", "blend SRC_ALPHA ONE_MINUS_SRC_ALPHA\nparam 8 0  0.5 0.5  0.05 0.05  0.5 0.5  0.5 0.5\n"},
        {"efxRadialGlow", "param 0.5 0.5 0.5 2  8 0  0.5 0.5  0.05 0.05  0.5 0.5  0.5 0.5\n"},
        {"efxAccum", "blend SRC_ALPHA ONE_MINUS_SRC_ALPHA\nparam 2 0.5 0.5\n"},
        {"efxHighPassFilter", "param 0 0 0 1\n"},
        {"efxRenderMesh", "param 3 1 1\n"},
        {"efxSwirl", "param 0 1 1\nspline swirl.spl\n"},
        // the motion blur mixes in the frames before: three frames in a row, the last one checked
        {"efxMotionBlur", "blend SRC_ALPHA ONE_MINUS_SRC_ALPHA\nparam 0.5 0.5\n"},
    };
    const int count = sizeof effects / sizeof effects[0];
    for (int size : {16, 256}) {
        SCOPED_TRACE(size);
        TempDir dir;
        writeFlat(dir.file("white.tga"), WHITE, size, size);
        dir.write("swirl.spl", "0.5 0.5 0.3 2\n");
        std::string sections;
        for (int i = 1; i < count; i++) {
            const int frame = i + 1;
            if (i == count - 1) {
                sections += "[" + std::string(effects[i].type) + "]\nstart " + std::to_string(frame * 0.04 - 0.02) +
                            "\nend 100\nlayer 1\n" + effects[i].body;
                break;
            }
            sections += sectionInFrame(effects[i].type, frame, effects[i].body);
        }
        const int frames = count + 3;  // the motion blur's three frames
        std::string script = recordingScript((frames - 1) * 0.04f + 0.02f, 25.0f, 256, 128) +
                             "gl_panoramic 0\ngl_rttWidth 256\ngl_rttHeight 128\n"
                             "[background]\nstart 0\nend 100\nstring white.tga\n" + sections;
        RunResult run = runDemo(dir.path, script);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<Picture> pictures = readRecordedFrames(dir.path);
        ASSERT_EQ(pictures.size(), (size_t)frames);
        for (int i = 0; i < count; i++) {
            const int frame = i == count - 1 ? frames - 1 : i + 1;
            const Picture& p = pictures[frame];
            SCOPED_TRACE(effects[i].type ? effects[i].type : "background alone");
            int dark = 0;
            std::string first;
            for (int x = 0; x < p.width; x++)
                for (int y = 0; y < p.height; y++) {
                    if (x != 0 && y != 0 && x != p.width - 1 && y != p.height - 1) continue;
                    if (near(p.at(x, y), WHITE, 0)) continue;
                    if (!dark++) first = std::to_string(x) + "," + std::to_string(y) + " is " + describe(p.at(x, y));
                }
            EXPECT_EQ(dark, 0) << "edge pixels not white, the first " << first;
        }
    }
}

}  // namespace
