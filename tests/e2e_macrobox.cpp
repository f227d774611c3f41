// The macroBox section on recorded frames: the box around the eye in every direction, its turn by
// section time and per copy, the fade, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "scene_view.h"
#include "test_support.h"

namespace {

const Rgba SKY = {40, 200, 120, 255};
const int W = 160, H = 120;

// Frames recorded at 25 a second in a W x H window: frame k is the one sectionInFrame(k) places.
std::vector<Picture> recordMacroBox(const TempDir& dir, int frames, const std::string& sections, RunResult* run) {
    *run = runDemo(dir.path, recordingScript(frames * 0.04f - 0.02f, 25, W, H) + "gl_panoramic 0\n" + sections);
    return readRecordedFrames(dir.path);
}

int countNear(const Picture& f, int r, int g, int b, int tolerance) {
    int n = 0;
    for (int y = 0; y < f.height; y++)
        for (int x = 0; x < f.width; x++) n += near(f.at(x, y), r, g, b, tolerance);
    return n;
}

int countDiffering(const Picture& a, const Picture& b) {
    int n = 0;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) n += !near(a.at(x, y), b.at(x, y)[0], b.at(x, y)[1], b.at(x, y)[2], 3);
    return n;
}

}  // namespace

// An eye away from the origin, looking along +x, -x, +y, -y, +z and -z in turn: every pixel of
// every view shows the sky picture, so the box follows the eye and closes on all six sides.
TEST(MacroBox, SurroundsTheEyeInEveryViewDirection) {
    TempDir dir;
    writeTgaPicture(dir.file("sky.tga"), 64, 64, [](int, int) { return SKY; });
    const float directions[6][3] = {{100, 0, 0}, {-100, 0, 0}, {0, 100, 1}, {0, -100, 1}, {0, 0, 100}, {0, 0, -100}};
    std::string sections;
    for (int k = 0; k < 6; k++) {
        View view;
        const float eye[3] = {30, -20, 50};  // well outside a box of half size 10 at the origin
        for (int i = 0; i < 3; i++) {
            view.eye[i] = eye[i];
            view.target[i] = eye[i] + directions[k][i];
        }
        std::string name = "cam" + std::to_string(k) + ".spl";
        dir.write(name, cameraKey(view));
        sections += sectionInFrame("camera", k + 1, "spline " + name + "\n");
        sections += sectionInFrame("macroBox", k + 1, "layer 2\nparam 1 1 1\nstring sky.tga\n");
    }
    RunResult run;
    std::vector<Picture> frames = recordMacroBox(dir, 7, sections, &run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(frames.size(), 7u);
    for (int k = 0; k < 6; k++) {
        SCOPED_TRACE("direction " + std::to_string(k));
        // the clamped picture darkens only a thin seam along the box's edges
        EXPECT_GT(countNear(frames[k + 1], SKY.r, SKY.g, SKY.b, 3), W * H * 95 / 100)
            << describePixel(frames[k + 1].at(0, 0));
    }
}

// A picture of four colours shows the turn. Two copies (2.7 truncated) at run time 0 end with the
// copy turned 26 degrees: the frame of one copy at run time 26 (a run from demo time 26). One and
// three copies look different; 0 copies draw nothing.
TEST(MacroBox, TurnsOneDegreePerSecondAndTwentySixPerCopy) {
    TempDir dir, late;
    writeQuadrantPicture(dir.file("sky.tga"));
    writeQuadrantPicture(late.file("sky.tga"));
    auto box = [](int frame, const char* count) {
        return sectionInFrame("macroBox", frame, std::string("param ") + count + " 1 1\nstring sky.tga\n");
    };
    const std::string camera = sectionSpan("camera", 0, 100, 0, "");
    RunResult run;
    // frame 0: 2.7 copies at run time 0; 1: one copy at 0.02; 2: three; 3: none; 4: two
    std::vector<Picture> frames = recordMacroBox(
        dir, 5, camera + sectionSpan("macroBox", 0, 0.01f, 1, "param 2.7 1 1\nstring sky.tga\n") + box(1, "1") +
                    box(2, "3") + box(3, "0") + box(4, "2"),
        &run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(frames.size(), 5u);
    RunResult lateRun = runDemo(late.path, recordingScript(26.02f, 25, W, H) + "gl_panoramic 0\ndemo_start 26\n" +
                                               camera + sectionSpan("macroBox", 0, 100, 1, "param 1 1 1\nstring sky.tga\n"));
    ASSERT_EQ(lateRun.exitCode, 0) << lateRun.err;
    std::vector<Picture> lateFrames = readRecordedFrames(late.path);
    ASSERT_GE(lateFrames.size(), 1u);
    EXPECT_LT(countDiffering(frames[0], lateFrames[0]), W * H / 200) << "2.7 copies: the last one at 26 degrees";
    EXPECT_LT(countDiffering(frames[0], frames[4]), W * H / 100) << "2.7 copies draw as 2";
    EXPECT_GT(countDiffering(frames[0], frames[1]), W * H / 20) << "the second copy turns further";
    EXPECT_GT(countDiffering(frames[4], frames[2]), W * H / 20) << "a third copy turns further still";
    EXPECT_GT(countDiffering(frames[1], lateFrames[0]), W * H / 20) << "one copy turns with section time";
    EXPECT_EQ(countNear(frames[3], 0, 0, 0, 0), W * H) << "no copies, no box";
}

// Alpha 1 to 0 over a two-second section: with blending over black the box dims as the section
// runs; without blending the alpha changes nothing. A section's exec sees the run time of the
// frame before (frames 0 and 1 both see 0), so recorded frame k shows run time (k - 1) / 4.
TEST(MacroBox, FadesFromTheFirstAlphaToTheSecondUnderTheSectionsBlending) {
    TempDir dir;
    writeTgaPicture(dir.file("sky.tga"), 64, 64, [](int, int) { return Rgba{255, 255, 255, 255}; });
    std::string sections = sectionSpan("camera", 0, 100, 1, "") +
                           sectionSpan("macroBox", 0, 2, 2, "blend SRC_ALPHA ONE_MINUS_SRC_ALPHA\nparam 1 1 0\nstring sky.tga\n") +
                           sectionSpan("macroBox", 2, 3, 2, "param 1 1 0\nstring sky.tga\n");
    RunResult run = runDemo(dir.path, recordingScript(2.6f, 4, W, H) + "gl_panoramic 0\n" + sections);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<Picture> frames = readRecordedFrames(dir.path);
    ASSERT_EQ(frames.size(), 11u);
    for (int k = 1; k < 11; k++) {
        if (k == 8) continue;  // the plain section's first frame
        SCOPED_TRACE("frame " + std::to_string(k));
        int v = k < 8 ? (int)(255.0f * (1.0f - (k - 1) * 0.125f) + 0.5f) : 255;
        EXPECT_GT(countNear(frames[k], v, v, v, 2), W * H * 95 / 100) << describePixel(frames[k].at(W / 2, H / 2));
    }
}

// Each run stops with the message and exit code 1.
TEST(MacroBox, StopsWithoutACameraInTheFrameAndOnCountsThatCannotBeMeant) {
    struct Case {
        const char* name;
        std::string sections;
        const char* message;
    } cases[] = {
        {"no camera section", sectionSpan("macroBox", 0, 1, 2, "param 1 1 1\nstring sky.tga\n"), "): no camera (file './demo.kvs', line "},
        {"camera after the box", sectionSpan("camera", 0, 1, 3, "") +
                                     sectionSpan("macroBox", 0, 1, 2, "param 1 1 1\nstring sky.tga\n"),
         "): no camera (file './demo.kvs', line "},
        {"camera in earlier frames only", sectionSpan("camera", 0, 0.1f, 1, "") +
                                              sectionSpan("macroBox", 0.2f, 1, 2, "param 1 1 1\nstring sky.tga\n"),
         "): no camera (file './demo.kvs', line "},
        {"too many copies", sectionSpan("camera", 0, 1, 1, "") +
                                sectionSpan("macroBox", 0, 1, 2, "param 257 1 1\nstring sky.tga\n"),
         "Error: macroBox (2, 0.000000 -> 1.000000): Found 257 copies, but at most 256 allowed (file './demo.kvs', line "},
        {"a million copies", sectionSpan("camera", 0, 1, 1, "") +
                                sectionSpan("macroBox", 0, 1, 2, "param 1000000 1 1\nstring sky.tga\n"),
         "Found 1e+06 copies, but at most 256 allowed (file './demo.kvs', line "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeTgaPicture(dir.file("sky.tga"), 8, 8, [](int, int) { return SKY; });
        RunResult run = runDemo(dir.path, recordingScript(0.5f, 25, W, H) + c.sections);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}
