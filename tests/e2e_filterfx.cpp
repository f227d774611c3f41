// Filter effects in recorded frames: each effect runs in one frame of a run whose first frame
// shows the picture under it alone, and is judged against that frame. The deform camera is
// checked in a GL context of the test's own.
#include <GL/gl.h>
#include <SDL/SDL.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "scene/camera.h"
#include "test_support.h"

namespace {

const Rgba WHITE = {255, 255, 255, 255};
const Rgba BLACK = {0, 0, 0, 255};
const int SIZE = 256;  // window and pictures: one picture pixel per window pixel

// Every pixel of `frame` within `tolerance` of `base` per channel, except those `skip` names.
void expectSamePicture(const Picture& frame, const Picture& base, int tolerance,
                       const std::function<bool(int, int)>& skip = nullptr) {
    ASSERT_EQ(frame.width, base.width);
    int failures = 0;
    for (int y = 0; y < frame.height; y++)
        for (int x = 0; x < frame.width; x++) {
            if (skip && skip(x, y)) continue;
            for (int c = 0; c < 3; c++)
                if (abs(frame.at(x, y)[c] - base.at(x, y)[c]) > tolerance && failures++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << describePixel(frame.at(x, y)) << ", was "
                                  << describePixel(base.at(x, y));
        }
}

// Where a row steps from black on the left to white on the right, to a fraction of a pixel:
// the window [from, to) holds as much white as the pixels right of the edge.
double edgeColumn(const Picture& frame, int row, int from, int to) {
    double white = 0.0;
    for (int x = from; x < to; x++) white += frame.at(x, row)[0] / 255.0;
    return to - white;
}

// ---------------------------------------------------------------------------------------------

TEST(FilterEffects, HighPassSubtractsTheThresholdAndMultipliesByTheOddPartOfTheGain) {
    // eight levels in bands 32 pixels wide: grey above, coloured below
    auto bands = [](int x, int y) {
        uint8_t level = (uint8_t)(x / 32 * 36);
        return y < 128 ? Rgba{level, level, level, 255} : Rgba{level, (uint8_t)(255 - level), (uint8_t)(level / 2), 255};
    };
    struct Case {
        const char* params;
        float threshold[3];
        int factor;
    } cases[] = {
        {"0 0 0 1", {0, 0, 0}, 1},      {"0 0 0 2", {0, 0, 0}, 3},           {"0 0 0 3", {0, 0, 0}, 3},
        {"0.5 0.5 0.5 1", {0.5f, 0.5f, 0.5f}, 1}, {"0.25 0.5 0.75 5", {0.25f, 0.5f, 0.75f}, 5},
        {"0 0 0 0", {0, 0, 0}, 1},
    };
    const int count = sizeof cases / sizeof cases[0];
    std::string effects;
    for (int i = 0; i < count; i++)
        effects += sectionInFrame("efxHighPassFilter", i + 1, std::string("param ") + cases[i].params + "\n");
    TempDir dir;
    std::vector<Picture> frames = recordOverPicture(dir, SIZE, bands, effects, count + 1);
    ASSERT_EQ(frames.size(), (size_t)count + 1);
    for (int i = 0; i < count; i++) {
        SCOPED_TRACE(std::string("params ") + cases[i].params);
        for (int y : {64, 192})
            for (int x = 16; x < SIZE; x += 32)
                for (int c = 0; c < 3; c++) {
                    double kept = frames[0].at(x, y)[c] - cases[i].threshold[c] * 255.0;
                    double expected = std::min(255.0, cases[i].factor * std::max(0.0, kept));
                    EXPECT_NEAR(frames[i + 1].at(x, y)[c], expected, 2.0 + cases[i].factor)
                        << "pixel " << x << "," << y << " channel " << c;
                }
    }
}

// One row of the frame through the horizontal passes of the screen blur: each pass copies the
// row and lays over it, at half opacity, the average of two taps: unit 0 stretched from `d`
// texels to the copy's right edge, unit 1 shifted left by `d`. Over a picture whose columns are
// uniform the vertical passes change nothing away from the top and bottom.
std::vector<double> blurRowModel(std::vector<double> row, float radius) {
    const int width = (int)row.size();
    auto sample = [&](const std::vector<double>& copy, double u) {
        double position = u - 0.5;
        int left = (int)floor(position);
        double fraction = position - left;
        auto texel = [&](int i) { return copy[std::min(std::max(i, 0), width - 1)]; };
        return texel(left) * (1.0 - fraction) + texel(left + 1) * fraction;
    };
    auto pass = [&](double d) {
        std::vector<double> copy = row;
        for (int x = 0; x < width; x++) {
            double tap0 = sample(copy, d + (width - d) * (x + 0.5) / width);
            double tap1 = sample(copy, x + 0.5 - d);
            row[x] = round(0.5 * copy[x] + 0.25 * (tap0 + tap1));
        }
    };
    pass(1.0);
    float d = 1.0f;
    while (d < radius) {
        d = std::min(d * 2.0f, radius);
        pass(d);
    }
    return row;
}

TEST(FilterEffects, BoxBlurSpreadsALineIntoABandThatWidensWithTheRadius) {
    TempDir dir;
    dir.write("eight.spl", "8\n");
    auto line = [](int x, int) { return x == 100 ? WHITE : BLACK; };
    struct Case {
        const char* body;
        float radius;  // the radius the frame must show
    } cases[] = {
        {"param 0.5\n", 0.5f},
        {"param 1\n", 1.0f},
        {"param 3\n", 3.0f},
        {"param 8\n", 8.0f},
        {"param 1 2\nspline eight.spl\n", 8.0f},  // two params: the spline's radius
        {"param 1\nspline eight.spl\n", 1.0f},    // one param: the param, whatever the spline says
    };
    const int count = sizeof cases / sizeof cases[0];
    std::string effects;
    for (int i = 0; i < count; i++) effects += sectionInFrame("efxBoxBlur", i + 1, cases[i].body);
    std::vector<Picture> frames = recordOverPicture(dir, SIZE, line, effects, count + 1);
    ASSERT_EQ(frames.size(), (size_t)count + 1);

    std::vector<double> base(SIZE);
    for (int x = 0; x < SIZE; x++) base[x] = frames[0].at(x, 128)[0];
    std::vector<int> widths;
    for (int i = 0; i < count; i++) {
        SCOPED_TRACE(cases[i].body);
        std::vector<double> expected = blurRowModel(base, cases[i].radius);
        int width = 0;
        for (int x = 60; x < 140; x++) {
            EXPECT_NEAR(frames[i + 1].at(x, 128)[0], expected[x], 3.0) << "column " << x;
            width += frames[i + 1].at(x, 128)[0] >= 8;
        }
        widths.push_back(width);
    }
    // radius 0.5 runs the same pair of passes as radius 1
    expectSamePicture(frames[1], frames[2], 1);
    EXPECT_LT(widths[1], widths[2]);
    EXPECT_LT(widths[2], widths[3]);
}

// A white square in the middle, black around it.
Rgba square(int x, int y) {
    return x >= 96 && x < 160 && y >= 96 && y < 160 ? WHITE : BLACK;
}

// The square, and a dark grey strip at the left edge.
Rgba squareAndStrip(int x, int y) {
    return x < 32 ? Rgba{80, 80, 80, 255} : square(x, y);
}

TEST(FilterEffects, GlowAndRadialGlowBrightenAroundBrightPartsOnly) {
    TempDir dir;
    std::string effects = sectionInFrame("efxGlow", 1, "param 0.5 0.5 0.5 1 4\n") +
                          sectionInFrame("efxRadialGlow", 2, "param 0.5 0.5 0.5 1  8 0 0.5 0.5 0.1 0.1 0.5 0.5 0.5 0.5\n");
    std::vector<Picture> frames = recordOverPicture(dir, SIZE, squareAndStrip, effects, 3);
    ASSERT_EQ(frames.size(), 3u);
    const Picture& base = frames[0];
    for (int i = 1; i <= 2; i++) {
        SCOPED_TRACE(i == 1 ? "efxGlow" : "efxRadialGlow");
        const Picture& frame = frames[i];
        // beside the square, on both sides and below
        for (auto p : {std::make_pair(161, 128), std::make_pair(94, 128), std::make_pair(128, 161)})
            EXPECT_GT(frame.at(p.first, p.second)[0], base.at(p.first, p.second)[0] + 20)
                << "pixel " << p.first << "," << p.second;
        EXPECT_GE(frame.at(128, 128)[0], 250);
        // what is darker than the threshold stays as it was: the grey strip, the far black corner
        expectSamePicture(frame, base, 2, [](int x, int y) { return !(x < 24 && y < 64); });
        expectSamePicture(frame, base, 2, [](int x, int y) { return !(x >= 200 && y < 40); });
    }
}

TEST(FilterEffects, RadialBlurLeavesThePictureUnscaledAndSmearsAwayFromItsCentre) {
    TempDir dir;
    const std::string blend = "blend SRC_ALPHA ONE_MINUS_SRC_ALPHA\n";
    std::string effects =
        sectionInFrame("efxRadialBlur", 1, blend + "param 1 0 0.5 0.5 0.3 0.3 0.25 0.25 0.25 0.25\n") +    // one quad
        sectionInFrame("efxRadialBlur", 2, blend + "param 6 0 0.5 0.5 0 0 0.25 0.25 0.25 0.25\n") +        // length 0
        sectionInFrame("efxRadialBlur", 3, blend + "param 6 0 0.5 0.5 0.05 0.05 0.25 0.25 0.25 0.25\n") +  // one copy
        sectionInFrame("efxRadialBlur", 4, blend + "param 6 1 0.5 0.5 0.05 0.05 0.25 0.25 0.25 0.25\n");   // a copy a quad
    std::vector<Picture> frames = recordOverPicture(dir, SIZE, square, effects, 5);
    ASSERT_EQ(frames.size(), 5u);
    expectSamePicture(frames[1], frames[0], 2);
    expectSamePicture(frames[2], frames[0], 2);
    for (int i = 3; i <= 4; i++) {
        SCOPED_TRACE(i == 3 ? "one copy" : "a fresh copy for every quad");
        // the centre is up and to the left: the square spreads down and to the right only
        EXPECT_GT(frames[i].at(170, 170)[0], 60);
        EXPECT_GT(frames[i].at(200, 200)[0], 60);
        EXPECT_LT(frames[i].at(85, 85)[0], 8);
        EXPECT_LT(frames[i].at(128, 85)[0], 8);
        EXPECT_LT(frames[i].at(85, 128)[0], 8);
    }
}

TEST(FilterEffects, MotionBlurStartsCleanThenTrailsAndFreezesWithoutBlend) {
    // the square jumps from the left to the right in frame 2
    auto left = [](int x, int y) { return x >= 32 && x < 96 && y >= 96 && y < 160 ? WHITE : BLACK; };
    auto right = [](int x, int y) { return x >= 160 && x < 224 && y >= 96 && y < 160 ? WHITE : BLACK; };
    for (bool blend : {true, false}) {
        SCOPED_TRACE(blend ? "blend" : "no blend");
        TempDir dir;
        writeTgaPicture(dir.file("right.tga"), SIZE, SIZE, right);
        // the right picture covers the left one from frame 2 on; the effect runs above both
        std::string effects = "[background]\nstart 0.06\nend 100\nlayer 1\nstring right.tga\n"
                              "[efxMotionBlur]\nstart 0.02\nend 100\nlayer 2\n" +
                              std::string(blend ? "blend SRC_ALPHA ONE_MINUS_SRC_ALPHA\n" : "") + "param 0.5 0.5\n";
        std::vector<Picture> frames = recordOverPicture(dir, SIZE, left, effects, 5);
        ASSERT_EQ(frames.size(), 5u);
        expectSamePicture(frames[1], frames[0], 2);  // the first frame adds nothing
        if (blend) {
            // half of the mix so far over each new frame
            const double leftLevels[] = {255, 255, 127.5, 63.75, 31.9};
            const double rightLevels[] = {0, 0, 127.5, 191.25, 223.1};
            for (int k = 0; k < 5; k++) {
                EXPECT_NEAR(frames[k].at(64, 128)[0], leftLevels[k], 4.0) << "frame " << k;
                EXPECT_NEAR(frames[k].at(192, 128)[0], rightLevels[k], 4.0) << "frame " << k;
                EXPECT_LE(frames[k].at(128, 30)[0], 2) << "frame " << k;
            }
        } else {
            // the opaque copy of the first frame covers every later one
            for (int k = 2; k < 5; k++) expectSamePicture(frames[k], frames[0], 2);
        }
    }
}

TEST(FilterEffects, DeformWithoutSplinesLeavesThePictureAndASplineBendsItNearItsPoint) {
    TempDir dir;
    dir.write("centre.spl", "1 1 60 0 0\n");
    // column 7 and row -3 lie outside a grid of 3: they address its bottom right corner
    dir.write("outside.spl", "7 -3 -60 0 0\n");
    auto halves = [](int x, int) { return x >= 128 ? WHITE : BLACK; };
    std::string effects = sectionInFrame("efxDeform", 1, "param 4 32 32\n") +
                          sectionInFrame("efxDeform", 2, "param 3 64 64\nspline centre.spl\n") +
                          sectionInFrame("efxDeform", 3, "param 3 64 64\nspline outside.spl\n");
    // render targets wider than the window: the surface reaches beyond the copied area on the right
    std::vector<Picture> frames =
        recordOverPicture(dir, SIZE, halves, effects, 4, "gl_rttWidth 512\ngl_rttHeight 256\n");
    ASSERT_EQ(frames.size(), 4u);

    expectSamePicture(frames[1], frames[0], 6, [](int x, int) { return x >= 126 && x <= 129; });
    // the middle control point pulls the middle of the picture right by 60 * 0.5 * 0.5
    EXPECT_NEAR(edgeColumn(frames[2], 128, 64, 192), 143.0, 1.5);
    EXPECT_NEAR(edgeColumn(frames[2], 5, 64, 192), 128.0, 2.0);
    EXPECT_NEAR(edgeColumn(frames[2], 250, 64, 192), 128.0, 2.0);
    // the corner pulls the bottom rows left, the top rows stay
    EXPECT_NEAR(edgeColumn(frames[3], 250, 64, 192), 113.6, 1.5);
    EXPECT_NEAR(edgeColumn(frames[3], 5, 64, 192), 128.0, 2.0);
}

TEST(FilterEffects, DeformStillDrawsInWindowsAThousandPixelsHigh) {
    // the deform camera sits half the window height above the picture: 512 here, beyond a far
    // plane at 500
    const int size = 1024;
    TempDir dir;
    dir.write("centre.spl", "1 1 120 0 0\n");
    writeTgaPicture(dir.file("picture.tga"), 256, 256, [](int x, int) { return x >= 128 ? WHITE : BLACK; });
    std::string script = recordingScript(0.06f, 25.0f, size, size) +
                         "gl_panoramic 0\ngl_rttWidth 1024\ngl_rttHeight 1024\n"
                         "[background]\nstart 0\nend 100\nstring picture.tga\n" +
                         sectionInFrame("efxDeform", 1, "param 3 32 32\nspline centre.spl\n");
    RunResult run = runDemo(dir.path, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<Picture> frames = readRecordedFrames(dir.path);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NEAR(edgeColumn(frames[0], 512, 256, 768), 512.0, 2.0);
    // the middle control point pulls the middle of the picture right by 120 * 0.5 * 0.5
    EXPECT_NEAR(edgeColumn(frames[1], 512, 256, 768), 542.0, 3.0);
}

TEST(FilterEffects, DeformRejectsGridsBeyondTheEvaluatorAndShortSplines) {
    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {"param 255 8 8\n", "efxDeform (1, 0.020000 -> 0.060000): grid size 255 out of range (2 to "},
        {"param 4 8 8\nspline five.spl\nspline four.spl\n",
         "efxDeform (1, 0.020000 -> 0.060000): spline 'four.spl' has 4 channels, 5 needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        TempDir dir;
        dir.write("five.spl", "1 1 0 0 0\n");
        dir.write("four.spl", "1 1 0 0\n");
        RunResult run = runDemo(dir.path, recordingScript(0.1f, 25.0f, SIZE, SIZE) + sectionInFrame("efxDeform", 1, c.body));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(std::string("Error: ") + c.message), std::string::npos) << run.err;
    }
}

TEST(FilterEffects, EveryFilterAndWarpDrawsWithoutHeapCallsInTheEngine) {
    TempDir dir;
    writeLoadingPictures(dir.path);
    writeTgaPicture(dir.file("picture.tga"), SIZE, SIZE, square);
    dir.write("radius.spl", "1\n8\n");
    dir.write("point.spl", "1 1 0 0 0\n1 1 20 10 0\n");
    dir.write("swirl.spl", "0.5 0.5 0.3 0\n0.5 0.5 0.3 8\n");
    const std::string blend = "blend SRC_ALPHA ONE_MINUS_SRC_ALPHA\n";
    std::pair<std::string, std::string> sections[] = {
        {"efxBoxBlur", "param 1 2\nspline radius.spl\n"},
        {"efxDeform", "param 4 16 16\nspline point.spl\n"},
        {"efxGlow", "param 0.5 0.5 0.5 2 4\n"},
        {"efxHighPassFilter", "param 0.1 0.1 0.1 1\n"},
        {"efxMotionBlur", blend + "param 0.5 0.2\n"},
        {"efxRadialBlur", blend + "param 4 1 0.5 0.5 0.02 0.05 0.5 0.5 0.3 0.3\n"},
        {"efxRadialGlow", "param 0.5 0.5 0.5 1 4 0 0.5 0.5 0.02 0.05 0.5 0.5 0.3 0.3\n"},
        {"efxRenderMesh", "param 6 1 1\n"},
        {"efxSwirl", "param 1 1 1\nspline swirl.spl\n"},
    };
    std::string script = "sound 0\ndemo_end 0\ngl_width 256\ngl_height 256\n"
                         "[background]\nstart 0\nend 100\nstring picture.tga\n";
    int layer = 1;
    for (const auto& section : sections)
        script += "[" + section.first + "]\nstart 0\nend 100\nlayer " + std::to_string(layer++) + "\n" + section.second;
    dir.write("demo.kvs", script + loadingSectionScript());
    std::string log = dir.file("probe.log");
    int status = runCommand("SDL_AUDIODRIVER=dummy timeout -k 5 120 '" ALLOC_PROBE "' '" + dir.path + "' 20 > '" + log +
                            "' 2>&1");
    std::string out = readFile(log);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("frames 20: malloc 0 calloc 0 realloc 0 free 0 new 0\n"), std::string::npos) << out;
}

// ---------------------------------------------------------------------------------------------
// The camera record in a GL context of its own

class CameraInContext : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_NE(SDL_SetVideoMode(16, 16, 0, SDL_OPENGL), nullptr) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};

void expectVector(const float* actual, float x, float y, float z) {
    EXPECT_NEAR(actual[0], x, 1e-5f);
    EXPECT_NEAR(actual[1], y, 1e-5f);
    EXPECT_NEAR(actual[2], z, 1e-5f);
}

TEST_F(CameraInContext, ProjectionIsThePerspectiveOfItsLensAndClip) {
    Camera* camera = cameraNew();
    EXPECT_FLOAT_EQ(camera->near, 0.1f);
    EXPECT_FLOAT_EQ(camera->far, 100.0f);
    cameraSetLens(camera, 90.0f, 2.0f);
    cameraSetClip(camera, 1.0f, 3.0f);
    cameraApplyProjection(camera);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_PROJECTION);
    GLfloat m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    // cot(45 degrees) = 1 over the aspect across, 1 up; depth from near 1 to far 3
    EXPECT_NEAR(m[0], 0.5f, 1e-6f);
    EXPECT_NEAR(m[5], 1.0f, 1e-6f);
    EXPECT_NEAR(m[10], -2.0f, 1e-6f);
    EXPECT_NEAR(m[14], -3.0f, 1e-6f);
    EXPECT_NEAR(m[11], -1.0f, 1e-6f);
}

TEST_F(CameraInContext, ViewLooksAtTheTargetAndReadsBackItsAxes) {
    struct Case {
        const char* name;
        float position[3], target[3], roll, angles[3];
        float right[3], back[3];
    } cases[] = {
        {"down -z", {0, 0, 0}, {0, 0, -100}, 0, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
        {"down +x from elsewhere", {5, 2, 1}, {15, 2, 1}, 0, {0, 0, 0}, {0, 0, 1}, {-1, 0, 0}},
        {"rolled a quarter turn", {0, 0, 0}, {0, 0, -1}, 90, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"yawed a quarter turn", {0, 0, 0}, {0, 0, -1}, 0, {0, 90, 0}, {0, 0, -1}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera* camera = cameraNew();
        cameraSetPosition(camera, c.position[0], c.position[1], c.position[2]);
        cameraSetTarget(camera, c.target[0], c.target[1], c.target[2]);
        cameraSetRoll(camera, c.roll);
        cameraSetAngles(camera, c.angles[0], c.angles[1], c.angles[2]);
        cameraApplyView(camera);
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        expectVector(camera->right, c.right[0], c.right[1], c.right[2]);
        expectVector(camera->back, c.back[0], c.back[1], c.back[2]);
        // the eye goes to the origin of eye space
        GLfloat m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        for (int row = 0; row < 3; row++) {
            float eye = m[row] * c.position[0] + m[4 + row] * c.position[1] + m[8 + row] * c.position[2] + m[12 + row];
            EXPECT_NEAR(eye, 0.0f, 1e-4f) << "row " << row;
        }
    }
}

}  // namespace
