// Colour and blend effects and efxRepeat in recorded frames, over pictures of known colours.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

// The picture under the effects: four quadrants of colours no effect maps onto another.
const Rgba TOP_LEFT = {200, 60, 20, 255};
const Rgba TOP_RIGHT = {40, 180, 220, 255};
const Rgba BOTTOM_LEFT = {100, 100, 100, 255};
const Rgba BOTTOM_RIGHT = {250, 20, 130, 255};
const Rgba WHITE = {255, 255, 255, 255};

// The picture as the driver shows it may differ by this much (filtering, texture compression);
// effects are then checked against the recorded picture with the blending's own rounding.
const int PICTURE_TOLERANCE = 10;
const int BLEND_TOLERANCE = 2;

// 320 x 240 without letterbox: the window is the drawing viewport.
std::string frameScript(float demoEnd) {
    return recordingScript(demoEnd, 8) + "gl_panoramic 0\n";
}

std::string section(const std::string& type, float start, float end, int layer, const std::string& lines) {
    return "[" + type + "]\nstart " + std::to_string(start) + "\nend " + std::to_string(end) + "\nlayer " +
           std::to_string(layer) + "\n" + lines;
}

void writeQuadrants(const std::string& path) {
    writeTgaPicture(path, 64, 64, [](int x, int y) {
        return y < 32 ? (x < 32 ? TOP_LEFT : TOP_RIGHT) : (x < 32 ? BOTTOM_LEFT : BOTTOM_RIGHT);
    });
}

struct Colour {
    int r, g, b;
};

Colour pixel(const Picture& frame, int x, int y) {
    const uint8_t* p = frame.at(x, y);
    return {p[0], p[1], p[2]};
}

std::string describe(Colour c) {
    return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
}

bool near(Colour a, Colour b, int tolerance) {
    return abs(a.r - b.r) <= tolerance && abs(a.g - b.g) <= tolerance && abs(a.b - b.b) <= tolerance;
}

int clampChannel(float value) {
    int v = (int)(value + 0.5f);
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Per channel: f(channel) of the reference colour.
template <typename F>
Colour map(Colour c, F f) {
    return {clampChannel(f(c.r)), clampChannel(f(c.g)), clampChannel(f(c.b))};
}

#define EXPECT_COLOUR(actual, expected, tolerance)                                                  \
    EXPECT_TRUE(near(actual, expected, tolerance)) << "is " << describe(actual) << ", expected " \
                                                   << describe(expected)

// The centres of the four quadrants of a picture drawn over the rectangle left..right, top..bottom
// (window pixels, top row 0), in the order of the quadrant colours above.
struct Probe {
    int x, y;
    Rgba colour;
};

std::vector<Probe> quadrantProbes(int left, int top, int right, int bottom) {
    int x0 = left + (right - left) / 4, x1 = right - (right - left) / 4;
    int y0 = top + (bottom - top) / 4, y1 = bottom - (bottom - top) / 4;
    return {{x0, y0, TOP_LEFT}, {x1, y0, TOP_RIGHT}, {x0, y1, BOTTOM_LEFT}, {x1, y1, BOTTOM_RIGHT}};
}

const std::vector<Probe> SCREEN_PROBES = quadrantProbes(0, 0, 320, 240);

// Checks that the frame shows the picture at the probes and returns what it shows there.
std::vector<Colour> referenceColours(const Picture& frame, const std::vector<Probe>& probes) {
    std::vector<Colour> colours;
    for (const Probe& p : probes) {
        Colour c = pixel(frame, p.x, p.y);
        const Colour known = {p.colour.r, p.colour.g, p.colour.b};
        EXPECT_COLOUR(c, known, PICTURE_TOLERANCE) << " at " << p.x << "," << p.y;
        colours.push_back(c);
    }
    return colours;
}

// Each probe of `frame` shows f of the reference colour at that probe.
template <typename F>
void expectMapped(const Picture& frame, const std::vector<Probe>& probes, const std::vector<Colour>& reference, F f,
                  int tolerance = BLEND_TOLERANCE) {
    for (size_t i = 0; i < probes.size(); i++)
        EXPECT_COLOUR(pixel(frame, probes[i].x, probes[i].y), map(reference[i], f), tolerance)
            << " at " << probes[i].x << "," << probes[i].y;
}

// Exec of frame k at 8 frames a second sees the run time of the frame before, (k - 1) / 8,
// except in the section's first frame.
float execRunTime(int frame, float start) {
    float runTime = (float)(frame - 1) / 8.0f - start;
    return runTime < 0.0f ? 0.0f : runTime;
}

struct EffectRun {
    TempDir dir;
    std::vector<Picture> frames;
    RunResult result;

    // Runs the script with the quadrant picture beside it, as quadrants.tga, and reads the frames.
    void run(const std::string& script) {
        writeQuadrants(dir.file("quadrants.tga"));
        result = runDemo(dir.path, script);
        frames = readRecordedFrames(dir.path);
    }
};

TEST(ColourEffects, InverseGivesTheComplementAndTwoRestoreThePicture) {
    EffectRun r;
    r.run(frameScript(0.8f) + section("background", 0, 1, 0, "string quadrants.tga\n") +
          section("efxInverse", 0.25f, 1, 1, "param 7 8 9\n") +  // params are not read
          section("efxInverse", 0.5f, 1, 2, ""));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), 7u);
    std::vector<Colour> reference = referenceColours(r.frames[1], SCREEN_PROBES);
    expectMapped(r.frames[3], SCREEN_PROBES, reference, [](int c) { return 255.0f - c; }, 1);
    expectMapped(r.frames[5], SCREEN_PROBES, reference, [](int c) { return (float)c; }, 1);
}

TEST(ColourEffects, FaderDarkensInProportionToTheProgressFrameByFrame) {
    EffectRun r;
    r.run(frameScript(1.2f) + section("background", 0, 2, 0, "string quadrants.tga\n") +
          section("efxFader", 0, 1, 1, "param 0 0 0 0  0 0 0 1\n"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), 10u);
    std::vector<Colour> reference = referenceColours(r.frames[9], SCREEN_PROBES);  // after the fader
    for (int k = 0; k < 8; k++) {
        SCOPED_TRACE("frame " + std::to_string(k));
        float t = execRunTime(k, 0);
        expectMapped(r.frames[k], SCREEN_PROBES, reference, [t](int c) { return c * (1.0f - t); });
    }
}

TEST(ColourEffects, BlackWhiteShowsTheRedChannelAsGreyOrLeavesThePicture) {
    EffectRun r;
    r.run(frameScript(1.1f) + section("background", 0, 2, 0, "string quadrants.tga\n") +
          section("efxBlackWhite", 0.25f, 0.5f, 1, "param 1 1\n") +
          section("efxBlackWhite", 0.5f, 0.75f, 1, "param 0 0\n") +
          section("efxBlackWhite", 0.75f, 1.25f, 1, "param 0 1\n"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), 9u);
    std::vector<Colour> reference = referenceColours(r.frames[1], SCREEN_PROBES);
    for (size_t i = 0; i < SCREEN_PROBES.size(); i++) {
        const Colour red = {reference[i].r, reference[i].r, reference[i].r};
        EXPECT_COLOUR(pixel(r.frames[3], SCREEN_PROBES[i].x, SCREEN_PROBES[i].y), red, BLEND_TOLERANCE);
        EXPECT_COLOUR(pixel(r.frames[5], SCREEN_PROBES[i].x, SCREEN_PROBES[i].y), reference[i], BLEND_TOLERANCE);
        // a quarter of the way from 0 to 1: the grey laid over at a quarter opacity
        float a = execRunTime(8, 0.75f) / 0.5f;
        Colour half = {clampChannel(red.r * a + reference[i].r * (1 - a)),
                       clampChannel(red.g * a + reference[i].g * (1 - a)),
                       clampChannel(red.b * a + reference[i].b * (1 - a))};
        EXPECT_COLOUR(pixel(r.frames[8], SCREEN_PROBES[i].x, SCREEN_PROBES[i].y), half, BLEND_TOLERANCE);
    }
}

TEST(ColourEffects, ColorStaysCurrentForLaterSectionsAndFrames) {
    // the background draws the picture's colours with the current alpha (replace mode keeps the
    // fragment's alpha for a picture without one), blended over black
    EffectRun r;
    r.run(frameScript(1.0f) +
          section("background", 0, 2, 0, "blend SRC_ALPHA ONE_MINUS_SRC_ALPHA\nstring quadrants.tga\n") +
          section("efxColor", 0.25f, 0.5f, -1, "param 1 1 1 0.25\n") +
          section("efxColor", 0.625f, 0.75f, -1, "param 0.2 0.4 0.6\n"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), 9u);
    std::vector<Colour> reference = referenceColours(r.frames[1], SCREEN_PROBES);
    auto quarter = [](int c) { return c * 0.25f; };
    auto whole = [](int c) { return (float)c; };
    expectMapped(r.frames[2], SCREEN_PROBES, reference, quarter);
    expectMapped(r.frames[4], SCREEN_PROBES, reference, quarter);  // after the section's end
    expectMapped(r.frames[5], SCREEN_PROBES, reference, whole);    // three params: alpha 1
    expectMapped(r.frames[8], SCREEN_PROBES, reference, whole);
}

TEST(ColourEffects, AccumDrawsTheCopyWithTheSectionsBlending) {
    EffectRun r;
    r.run(frameScript(1.3f) + section("background", 0, 2, 0, "string quadrants.tga\n") +
          section("efxAccum", 0.25f, 0.5f, 1, "blend ONE ONE\nparam 1 1 1\n") +
          section("efxAccum", 0.5f, 0.75f, 1, "param 3 1 1\n") +
          section("efxAccum", 0.75f, 1, 1, "blend SRC_ALPHA ONE\nparam 1 0.5 0.5\n") +
          section("efxAccum", 1, 1.25f, 1, "blend ONE ONE\nparam 0 1 1\n"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), 11u);
    std::vector<Colour> reference = referenceColours(r.frames[1], SCREEN_PROBES);
    struct Slice {
        const char* what;
        int frame;
        float factor;  // of the picture
    } slices[] = {
        {"ONE ONE, count 1: twice, clamped", 3, 2.0f},
        {"no blend, count 3: opaque over itself", 5, 1.0f},
        {"SRC_ALPHA ONE, alpha 0.5", 7, 1.5f},
        {"ONE ONE, count 0: nothing drawn", 9, 1.0f},
    };
    for (const Slice& slice : slices) {
        SCOPED_TRACE(slice.what);
        float factor = slice.factor;
        expectMapped(r.frames[slice.frame], SCREEN_PROBES, reference, [factor](int c) { return factor * c; });
    }
}

TEST(ColourEffects, FogTintsWhatIsDrawnInDepthUntilItsEnd) {
    // a 64-pixel picture scaled to 1.28 view units, half a unit away from the eye
    EffectRun r;
    r.dir.write("deep.spl", "0.02 0.02 0.02 0 0 0 0 0 -25\n");
    r.run(frameScript(1.2f) + section("image", 0, 2, 0, "string quadrants.tga\nspline deep.spl\n") +
          // a higher layer than the picture: the fog is state, on from init to end
          section("efxFog", 0.25f, 0.5f, 5, "param 0 0 1 1  0  0 1\n") +
          section("efxFog", 0.75f, 1, 5, "param 0 0 1 1  1  2 99\n"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), 10u);
    // the picture covers 0.64 of the half-width and half-height around the centre
    const std::vector<Probe> probes = quadrantProbes(58, 44, 262, 196);
    std::vector<Colour> reference = referenceColours(r.frames[1], probes);
    const Colour blue = {0, 0, 255};
    auto fogged = [&](float f) {
        std::vector<Colour> expected;
        for (const Colour& c : reference)
            expected.push_back({clampChannel(c.r * f + blue.r * (1 - f)), clampChannel(c.g * f + blue.g * (1 - f)),
                                clampChannel(c.b * f + blue.b * (1 - f))});
        return expected;
    };
    const float linear = (1.0f - 0.5f) / (1.0f - 0.0f);  // (end - distance) / (end - start)
    const float exponential = expf(-2.0f * 0.5f);      // exp(-density * distance)
    for (size_t i = 0; i < probes.size(); i++) {
        SCOPED_TRACE("probe " + std::to_string(i));
        EXPECT_COLOUR(pixel(r.frames[3], probes[i].x, probes[i].y), fogged(linear)[i], 3);
        EXPECT_COLOUR(pixel(r.frames[5], probes[i].x, probes[i].y), reference[i], BLEND_TOLERANCE);
        EXPECT_COLOUR(pixel(r.frames[7], probes[i].x, probes[i].y), fogged(exponential)[i], 3);
        EXPECT_COLOUR(pixel(r.frames[9], probes[i].x, probes[i].y), reference[i], BLEND_TOLERANCE);
    }
}

TEST(ColourEffects, ViewportConfinesLaterDrawingToTheRectangleOnePixelSmaller) {
    // the rectangle from (80, 60) of 160 x 120 pixels, bottom-up, becomes 159 x 119 pixels: in
    // recorded rows (top first) columns 80 to 238 and rows 61 to 179
    EffectRun r;
    r.dir.write("rect.spl", "0.25 0.25 0.5 0.5\n");
    r.dir.write("red.spl", "1 0 0 1\n");
    r.run(frameScript(1.0f) + section("background", 0, 2, 0, "string quadrants.tga\n") +
          section("efxViewport", 0.25f, 0.5f, 1, "spline rect.spl\n") +
          section("efxInverse", 0.25f, 0.5f, 2, "") +
          section("efxViewport", 0.5f, 0.75f, 1, "spline rect.spl\nspline red.spl\n") +
          section("efxViewport", 0.75f, 1, 1, "spline rect.spl\n") +
          section("efxBlackWhite", 0.75f, 1, 2, "param 1 1\n"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), 9u);
    const Picture& before = r.frames[1];
    referenceColours(before, SCREEN_PROBES);
    auto inside = [](int x, int y) { return x >= 80 && x <= 238 && y >= 61 && y <= 179; };
    // every pixel on the rows and columns through the rectangle's edges
    auto checkAround = [&](const Picture& frame, const char* what, auto expectInside) {
        SCOPED_TRACE(what);
        std::vector<std::pair<int, int>> points;
        for (int x = 0; x < 320; x++)
            for (int y : {59, 60, 61, 62, 120, 178, 179, 180, 181}) points.push_back({x, y});
        for (int y = 0; y < 240; y++)
            for (int x : {78, 79, 80, 81, 160, 237, 238, 239, 240}) points.push_back({x, y});
        int failures = 0;
        for (auto [x, y] : points) {
            Colour was = pixel(before, x, y);
            Colour expected = inside(x, y) ? expectInside(was) : was;
            Colour is = pixel(frame, x, y);
            if (!near(is, expected, BLEND_TOLERANCE) && failures++ < 5)
                ADD_FAILURE() << x << "," << y << " is " << describe(is) << ", expected " << describe(expected);
        }
    };
    checkAround(r.frames[3], "one spline, then efxInverse",
                [](Colour c) { return Colour{255 - c.r, 255 - c.g, 255 - c.b}; });
    checkAround(r.frames[5], "two splines: filled", [](Colour) { return Colour{255, 0, 0}; });
    // a frame copy after the change takes the rectangle and puts it back in place
    checkAround(r.frames[7], "one spline, then efxBlackWhite", [](Colour c) { return Colour{c.r, c.r, c.r}; });
}

// A white 8-pixel dot scaled to 16 pixels, moving from x = -0.8 to 0.8 of the view over its
// section: 32 pixels a frame at 8 frames a second.
const char* MOVE_SPLINE = "0.0125 0.0125 1 0 0 0 -64 0 0\n0.0125 0.0125 1 0 0 0 64 0 0\n";

// The dot's centre column in frame k of a section from `start` that lasts 1 second.
int dotColumn(int frame, float start) {
    return (int)((-0.8f + 1.6f * execRunTime(frame, start) + 1.0f) * 160.0f);
}

TEST(ColourEffects, MotionBlurAccumLeavesTrailsThatFadeWithTheFactor) {
    EffectRun r;
    r.dir.write("move.spl", MOVE_SPLINE);
    writeTgaPicture(r.dir.file("dot.tga"), 8, 8, [](int, int) { return WHITE; });
    r.run(frameScript(1.9f) + "gl_accum 1\n" + section("image", 0, 1, 0, "string dot.tga\nspline move.spl\n") +
          section("efxMotionBlurAccum", 0, 1, 1, "param 0.8\n") +
          section("image", 1, 2, 0, "string dot.tga\nspline move.spl\n") +
          section("efxMotionBlurAccum", 1, 2, 1, "param 0.4\n"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), 16u);
    // brightness of the dot drawn `age` frames before frame k, on the dot's middle row
    auto trail = [&](int k, float start, int age) { return pixel(r.frames[k], dotColumn(k - age, start), 120).r; };
    for (int age = 0; age < 4; age++) {
        SCOPED_TRACE("age " + std::to_string(age));
        EXPECT_GT(trail(7, 0, age), trail(7, 0, age + 1)) << "older copies are darker";
        EXPECT_GT(trail(7, 0, age), 0);
    }
    EXPECT_LT(trail(7, 0, 0), 255) << "the newest copy is mixed with the cleared buffer's black";
    // the same ages under the smaller factor: the trail falls off faster against the newest copy
    for (int age = 1; age < 3; age++) {
        SCOPED_TRACE("age " + std::to_string(age));
        float strong = (float)trail(7, 0, age) / trail(7, 0, 0);
        float weak = (float)trail(15, 1, age) / trail(15, 1, 0);
        EXPECT_GT(strong, weak);
        EXPECT_GT(trail(15, 1, age), trail(15, 1, age + 1));
    }
    // the second section's start clears the buffer: the first dot's last places are gone
    for (int k = 4; k <= 8; k++) EXPECT_EQ(pixel(r.frames[10], dotColumn(k, 0), 120).r, 0) << "frame " << k;
}

TEST(ColourEffects, MotionBlurAccumNeedsTheAccumulationBuffer) {
    EffectRun r;
    r.run(frameScript(0.5f) + "gl_accum 0\n" + section("efxMotionBlurAccum", 0, 1, 2, "param 0.8\n"));
    EXPECT_EQ(r.result.exitCode, 1);
    EXPECT_NE(r.result.err.find("Error: efxMotionBlurAccum (2, 0.000000 -> 1.000000): accum buffer is not active (file './demo.kvs', line "),
              std::string::npos)
        << r.result.err;
}

// Columns of the row through the dot that are lit, as [first, last]; {-1, -1} when none.
std::pair<int, int> litColumns(const Picture& frame) {
    int first = -1, last = -1;
    for (int x = 0; x < frame.width; x++)
        if (frame.at(x, 120)[0] > 128) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last};
}

TEST(ColourEffects, RepeatShowsItsImageOneSecondInTwoEachTimeFromLocalTimeZero) {
    EffectRun r;
    r.dir.write("move.spl", MOVE_SPLINE);
    writeTgaPicture(r.dir.file("dot.tga"), 8, 8, [](int, int) { return WHITE; });
    // the inner type in capitals; its spline spread over the repetition's second
    r.run(frameScript(4.9f) +
          section("efxRepeat", 0, 5, 0, "param 2 1 0\nstring IMAGE\nstring dot.tga\nspline move.spl 1\n"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), 40u);
    for (int k = 0; k < 40; k++) {
        SCOPED_TRACE("frame " + std::to_string(k));
        bool shown = k % 16 <= 8;  // 0 to 1 s of every 2, both ends included
        std::pair<int, int> lit = litColumns(r.frames[k]);
        ASSERT_EQ(lit.first >= 0, shown);
        if (!shown || k < 16) continue;
        // later repetitions count from their own first frame, where the local time is 0
        int expected = (int)((-0.8f + 1.6f * (float)(k % 16) / 8.0f + 1.0f) * 160.0f);
        EXPECT_NEAR((lit.first + lit.second) / 2.0, expected, 1.5);
        if (k >= 32) {
            EXPECT_EQ(r.frames[k].rgb, r.frames[k - 16].rgb);
        }
    }
    EXPECT_EQ(r.frames[16].rgb, r.frames[0].rgb) << "each repetition starts at local time 0";
}

TEST(ColourEffects, RepeatRefusesWhatItCannotDrive) {
    struct Case {
        const char* lines;
        const char* message;
    } cases[] = {
        {"param 2 0 0\nstring image\n", "Error: efxRepeat (0, 0.000000 -> 3.000000): invalid repeat length 0 (above 0) (file './demo.kvs', line "},
        {"param 2 1 0\nstring efxrepeat\n",
         "Error: efxRepeat (0, 0.000000 -> 3.000000): cannot repeat section 'efxrepeat' (file './demo.kvs', line "},
        {"param 2 1 0\nstring loading\n",
         "Error: efxRepeat (0, 0.000000 -> 3.000000): cannot repeat section 'loading' (file './demo.kvs', line "},
        {"param 2 1 0\nstring imagery\n", "Error: efxRepeat (0, 0.000000 -> 3.000000): unknown section 'imagery' (file './demo.kvs', line "},
        // the inner section reports as itself, over its own span
        {"param 2 1.5 0\nstring image\nstring dot.tga\n",
         "Error: image (0, 0.000000 -> 1.500000): 1 spline needed (file './demo.kvs', line "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        EffectRun r;
        r.run(frameScript(0.5f) + section("efxRepeat", 0, 3, 0, c.lines));
        EXPECT_EQ(r.result.exitCode, 1);
        EXPECT_NE(r.result.err.find(c.message), std::string::npos) << r.result.err;
    }
}

TEST(ColourEffects, EveryEffectAndTheRepeaterDrawWithoutHeapCallsInTheEngine) {
    TempDir dir;
    writeLoadingPictures(dir.path);
    writeQuadrants(dir.file("quadrants.tga"));
    dir.write("rect.spl", "0.1 0.1 0.8 0.8\n0.2 0.2 0.6 0.6\n");
    dir.write("red.spl", "1 0 0 0.5\n");
    std::string script = "sound 0\ndemo_end 0\ngl_width 256\ngl_height 256\ngl_accum 1\n" +
                         section("background", 0, 100, 0, "string quadrants.tga\n") +
                         section("efxAccum", 0, 100, 1, "blend ONE ONE\nparam 1 0.5 0.5\n") +
                         section("efxBlackWhite", 0, 100, 2, "param 0.5 0.5\n") +
                         section("efxColor", 0, 100, 3, "param 1 1 1\n") +
                         section("efxFader", 0, 100, 4, "param 0 0 0 0  0 0 0 1\n") +
                         section("efxInverse", 0, 100, 5, "") +
                         section("efxFog", 0, 100, 6, "param 0 0 1 1  0  0 1\n") +
                         section("efxMotionBlurAccum", 0, 100, 7, "param 0.5\n") +
                         // repetitions of a few frames, so that the frames see it start and stop
                         section("efxRepeat", 0, 100, 8, "param 0.05 0.02 0\nstring efxInverse\n") +
                         section("efxViewport", 0, 100, 9, "spline rect.spl\nspline red.spl\n");
    dir.write("demo.kvs", script + loadingSectionScript());
    std::string log = dir.file("probe.log");
    int status = runCommand("SDL_AUDIODRIVER=dummy timeout -k 5 120 '" ALLOC_PROBE "' '" + dir.path + "' 20 > '" +
                            log + "' 2>&1");
    std::string out = readFile(log);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("frames 20: malloc 0 calloc 0 realloc 0 free 0 new 0\n"), std::string::npos) << out;
}

}  // namespace
