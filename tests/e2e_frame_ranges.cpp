// Recording in ranges (--frames FIRST-LAST): ranges recorded into one folder give the full
// recording's files byte for byte, whatever state the sections carry across the boundaries, also
// when one run records several ranges (a list, or ranges handed out on standard input); and every
// bad range stops with its message.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "scene_builders.h"
#include "test_support.h"

namespace {

// A flat grid of n x n vertices at height y, for particleObject and the morph's two models.
std::string gridModel(int n, float y) {
    std::vector<std::vector<float>> points;
    std::vector<Tri> faces;
    for (int row = 0; row < n; row++)
        for (int x = 0; x < n; x++) {
            points.push_back({(x - (n - 1) / 2.0f) * (1.0f + y * 0.1f), y, row - (n - 1) / 2.0f});
            if (x + 1 < n && row + 1 < n)
                faces.push_back({(uint16_t)(row * n + x), (uint16_t)(row * n + x + 1), (uint16_t)(row * n + x + n)});
        }
    return file3ds(object3ds("grid", vertices3ds(points) + faces3ds(faces)));
}

void writeStatefulFiles(const TempDir& dir) {
    writeTgaPicture(dir.file("dot.tga"), 16, 16, [](int x, int y) {
        int dx = x - 8, dy = y - 8;
        int v = 255 - (dx * dx + dy * dy) * 4;
        uint8_t c = (uint8_t)(v < 0 ? 0 : v);
        return Rgba{c, c, c, 255};
    });
    writeTgaPicture(dir.file("stripes.tga"), 32, 32, [](int x, int y) {
        return Rgba{(uint8_t)(x * 8), (uint8_t)((x + y) % 8 * 30), (uint8_t)(y * 8), 255};
    });
    dir.write("models/flat.3ds", gridModel(8, 0.0f));
    dir.write("models/raised.3ds", gridModel(8, 3.0f));
    dir.write("layers/wire.txt", "{\nmode wireframe\ncolor 1 0.6 0.2 1\nlinewidth 2\n}\n");
    dir.write("camera.spl", "0 2 8 0 0 0 0 0 0 70 0.1 100\n1 3 7 0 0 0 0 0 0 70 0.1 100\n");
    dir.write("path.spl", "-4 -1 -2\n0 2 -3\n4 -1 -2\n");
    dir.write("ray.spl", "-4 -2 0 4 2 0 0.8 3 0.2 2\n");
    dir.write("ray2.spl", "-3 2 0 3 -2 0 0.5 2 0.5 1\n");
    dir.write("colour.spl", "0.4 0.6 1\n1 0.5 0.2\n");
    dir.write("window.spl", "0 0.3\n0.5 1\n");
    dir.write("place.spl", "1 1 1 0 0 0 0 0 0\n1 1 1 0 90 0 0 0 0\n");
    // the point moved changes with time: the ones left behind keep their last offset
    dir.write("deform.spl", "0 0 5 5 0\n1 1 -6 4 0\n2 2 4 -6 0\n3 3 -5 -5 0\n");
}

// Every type whose state outlives a frame, each running across the frame-13 and frame-27
// boundaries of a 25 fps recording (0.52 s and 1.08 s), or ending before one and leaving state
// behind (the morph's shared model); the colour efxColor leaves for the next frame; fog from init.
std::string statefulSections() {
    return "[camera]\nstart 0\nend 100\nlayer 0\nspline camera.spl\n"
           "[background]\nstart 0\nend 100\nlayer -2\nstring stripes.tga\n"
           // drawn with the alpha of the colour the frame before left (efxColor's)
           "[image2D]\nstart 0\nend 100\nlayer -1\nblend SRC_ALPHA ONE_MINUS_SRC_ALPHA\nstring dot.tga\n"
           "[objectMorph]\nstart 0.2\nend 0.8\nlayer 1\nparam 0\nstring models/flat.3ds\n"
           "string models/raised.3ds\nstring layers/wire.txt\n"
           "[objectShader]\nstart 0.9\nend 100\nlayer 1\nparam 0\nstring models/\nstring flat.3ds\n"
           "string layers/wire.txt\nspline place.spl\n"
           "[efxFog]\nstart 0.5\nend 1.0\nlayer 1\nparam 0.2 0.1 0.3 1 1 0.08\n"
           "[pathway]\nstart 0.2\nend 1.5\nlayer 3\nparam 20 0.2 0.3 1 0.5\nstring dot.tga\nspline path.spl 1.3\n"
           "[ray]\nstart 0.1\nend 1.5\nlayer 4\nparam 0 10\nspline ray.spl\nspline colour.spl\n"
           "[efxRepeat]\nstart 0.4\nend 1.5\nlayer 4\nparam 0.3 0.2 0 1 6\nstring ray\nspline ray2.spl\n"
           "spline colour.spl\n"
           "[particleObject]\nstart 0.3\nend 1.4\nlayer 6\nblend SRC_ALPHA ONE\nparam 0.3\nstring models/\n"
           "string raised.3ds\nstring dot.tga\nspline place.spl 1.1\nspline window.spl 1.1\n"
           "[efxDeform]\nstart 0\nend 100\nlayer 80\nparam 4 8 8\nspline deform.spl 1.6\n"
           "[efxMotionBlur]\nstart 0.6\nend 1.2\nlayer 90\nblend SRC_ALPHA ONE_MINUS_SRC_ALPHA\nparam 0.8 0.6\n"
           "[efxMotionBlurAccum]\nstart 0.9\nend 1.5\nlayer 91\nparam 0.7\n"
           "[efxColor]\nstart 0\nend 100\nlayer 99\nparam 0.9 0.7 1 0.5\n";
}

std::string statefulScript() {
    return recordingScript(1.6f, 25.0f, 80, 60) + "gl_panoramic 0\ngl_accum 1\n" + statefulSections();
}

// The frame files of `dir`/video with their bytes, in frame order.
std::vector<std::pair<std::string, std::string>> frameFiles(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& path : recordedFrames(dir)) files.push_back({path.substr(path.rfind('/') + 1), readFile(path)});
    return files;
}

// Records `script` in full in one folder and in `ranges` into another; the second folder must end
// up with the same files, byte for byte, each range adding exactly its frames.
void expectRangesMatchTheFullRecording(const std::function<void(const TempDir&)>& files, const std::string& script,
                                       const std::vector<std::pair<std::string, size_t>>& ranges) {
    TempDir full, parts;
    files(full);
    RunResult run = runDemo(full.path, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Warning"), std::string::npos) << run.err;
    auto expected = frameFiles(full.path);
    files(parts);
    for (const auto& range : ranges) {
        SCOPED_TRACE("--frames " + range.first);
        RunResult part = runDemo(parts.path, script, {"--batch", "--frames", range.first});
        ASSERT_EQ(part.exitCode, 0) << part.err;
        EXPECT_EQ(part.err.find("Warning"), std::string::npos) << part.err;
        EXPECT_EQ(recordedFrames(parts.path).size(), range.second) << "frames written so far";
    }
    auto got = frameFiles(parts.path);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].first, expected[i].first);
        EXPECT_TRUE(got[i].second == expected[i].second) << got[i].first << " differs from the full recording's";
    }
}

TEST(FrameRanges, RangesOfADemoWithEveryStatefulTypeMatchTheFullRecording) {
    // frames 0 to 40 (1.6 s at 25 fps); the last range asks past the end and is cut to frame 40
    expectRangesMatchTheFullRecording(writeStatefulFiles, statefulScript(),
                                      {{"13-26", 14}, {"34-999", 21}, {"0-12", 34}, {"27-33", 41}});
}

// One run, the demo loaded once: a list of ranges, and ranges read from standard input (an empty
// line among them), give the full recording's files; each range goes on from where the one before
// left the run, stepping only the frames between them.
TEST(FrameRanges, OneRunRecordsSeveralRangesAsTheFullRecording) {
    TempDir full;
    writeStatefulFiles(full);
    RunResult whole = runDemo(full.path, statefulScript());
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    auto expected = frameFiles(full.path);
    ASSERT_EQ(expected.size(), 41u);
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        std::string input;
        std::vector<std::string> reports;  // the start of each range's report line
    } cases[] = {
        {"a list", {"--batch", "--frames", "0-5,13-26,34-999"}, "",
         {"Frames 0 to 5: warm-up ", "Frames 13 to 26: warm-up ", "Frames 34 to 40: warm-up "}},
        {"standard input", {"--batch", "--frames", "-"}, "0-5\n\n13-26\r\n34-999\n",
         {"Frames 0 to 5: warm-up ", "Frames 13 to 26: warm-up ", "Frames 34 to 40: warm-up "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir parts;
        writeStatefulFiles(parts);
        RunResult run = runDemo(parts.path, statefulScript(), c.switches, "", c.input);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("Warning"), std::string::npos) << run.err;
        size_t at = 0;
        for (const std::string& report : c.reports) {
            at = run.err.find(report, at);
            EXPECT_NE(at, std::string::npos) << report << " missing or out of order in:\n" << run.err;
        }
        // from frame 6 where the first range left the run: frames 6 to 11 stepped, 12 drawn
        EXPECT_NE(run.err.find("Frames 13 to 26: warm-up "), std::string::npos);
        EXPECT_NE(run.err.find("s stepping 6 frames, "), std::string::npos) << run.err;
        auto got = frameFiles(parts.path);
        std::vector<std::pair<std::string, std::string>> want;
        for (const auto& frame : expected) {
            int n = atoi(frame.first.c_str());
            if (n <= 5 || (n >= 13 && n <= 26) || n >= 34) want.push_back(frame);
        }
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].first, want[i].first);
            EXPECT_TRUE(got[i].second == want[i].second) << got[i].first << " differs from the full recording's";
        }
    }
}

// Ranges handed out on standard input are checked as they come: what went before stays written.
TEST(FrameRanges, BadRangesOnStandardInputStopTheRunWithTheirMessage) {
    const std::string recording = recordingScript(0.2f) + "[background]\nstart 0\nend 100\nstring stripes.tga\n";
    struct Case {
        std::string input;
        const char* message;
        size_t written;
    } cases[] = {
        {"0-1\nnonsense\n", "Error: --frames -: line 2 of standard input is no range FIRST-LAST (got 'nonsense')\n", 2},
        {"3-4\n1-2\n", "Error: --frames -: 1-2 starts before frame 5, where the recording stands: ranges go up\n", 2},
        {"2-1\n", "Error: --frames -: 2-1: the first frame 2 is above the last frame 1\n", 0},
        {"6-9\n", "Error: --frames 6-9: the first frame is past the recording's last frame, 5\n", 0},
        {std::string(100, '1') + "\n", "Error: --frames -: line 1 of standard input is too long for a range\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        TempDir dir;
        writeTgaPicture(dir.file("stripes.tga"), 8, 8, [](int x, int) { return Rgba{(uint8_t)(x * 30), 0, 0, 255}; });
        RunResult run = runDemo(dir.path, recording, {"--batch", "--frames", "-"}, "", c.input);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(recordedFrames(dir.path).size(), c.written);
    }
    // no input at all: nothing to record, and that is no error
    TempDir dir;
    writeTgaPicture(dir.file("stripes.tga"), 8, 8, [](int x, int) { return Rgba{(uint8_t)(x * 30), 0, 0, 255}; });
    RunResult run = runDemo(dir.path, recording, {"--batch", "--frames", "-"}, "", "\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(recordedFrames(dir.path).size(), 0u);
}

// The stateful demo shows what the test compares: its frames move and differ from one another.
TEST(FrameRanges, TheStatefulDemoDrawsAMovingPicture) {
    TempDir dir;
    writeStatefulFiles(dir);
    RunResult run = runDemo(dir.path, statefulScript(), {"--batch", "--frames", "26-28"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<Picture> frames = readRecordedFrames(dir.path);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_NE(frames[0].rgb, frames[1].rgb);
    EXPECT_NE(frames[1].rgb, frames[2].rgb);
}

// Every bad form of --frames: the message on standard error and exit code 1, before any frame.
TEST(FrameRanges, BadRangesStopWithTheirMessage) {
    // 0.2 s at 25 fps: frames 0 to 5 (the sixth step of 0.04 lands on 0.2 in floats, not past it)
    const std::string recording = recordingScript(0.2f) + "[background]\nstart 0\nend 100\nstring stripes.tga\n";
    const std::string playing = "sound 0\ndemo_end 0.2\n[background]\nstart 0\nend 100\nstring stripes.tga\n";
    struct Case {
        const std::string* script;
        std::vector<std::string> switches;
        const char* message;
    } cases[] = {
        {&playing, {"--frames", "0-3"}, "Error: --frames needs a recording: set record 1 in a script\n"},
        {&recording, {"--frames", "3"}, "Error: --frames needs FIRST-LAST, two frame numbers such as 250-499, or several "
                                         "such ranges separated by commas (got '3')\n"},
        {&recording, {"--frames", "a-b"}, "(got 'a-b')\n"},
        {&recording, {"--frames", "-1-3"}, "(got '-1-3')\n"},
        {&recording, {"--frames", "1-"}, "(got '1-')\n"},
        {&recording, {"--frames", "1-3x"}, "(got '1-3x')\n"},
        {&recording, {"--frames", "1 -3"}, "(got '1 -3')\n"},
        {&recording, {"--frames", "+1-3"}, "(got '+1-3')\n"},
        {&recording, {"--frames", "0-99999999999"}, "(got '0-99999999999')\n"},
        {&recording, {"--frames", "4-2"}, "Error: --frames 4-2: the first frame 4 is above the last frame 2\n"},
        {&recording, {"--frames", "1-2,"}, "(got '1-2,')\n"},
        {&recording, {"--frames", ",1-2"}, "(got ',1-2')\n"},
        {&recording, {"--frames", "0-1,3-2"}, "Error: --frames 0-1,3-2: the first frame 3 is above the last frame 2\n"},
        {&recording, {"--frames", "2-3,3-4"},
         "Error: --frames 2-3,3-4: the ranges must go up without overlapping (3-4 after 2-3)\n"},
        {&recording, {"--frames", "0-1,7-8"}, "Error: --frames 7-8: the first frame is past the recording's last frame, 5\n"},
        {&recording, {"--frames", "6-9"}, "Error: --frames 6-9: the first frame is past the recording's last frame, 5\n"},
        {&recording, {"--frames", "0-3", "--live"}, "Error: --frames records a range: it cannot be used with --live\n"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& s : c.switches) shown += s + " ";
        SCOPED_TRACE(shown);
        TempDir dir;
        writeTgaPicture(dir.file("stripes.tga"), 8, 8, [](int x, int) { return Rgba{(uint8_t)(x * 30), 0, 0, 255}; });
        std::vector<std::string> switches = {"--batch"};
        switches.insert(switches.end(), c.switches.begin(), c.switches.end());
        RunResult run = runDemo(dir.path, *c.script, switches);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(recordedFrames(dir.path).size(), 0u);
    }
}

// The last frame the message names is the last one a full recording writes.
TEST(FrameRanges, TheLastFrameIsTheFullRecordingsLast) {
    TempDir dir;
    writeTgaPicture(dir.file("stripes.tga"), 8, 8, [](int x, int) { return Rgba{(uint8_t)(x * 30), 0, 0, 255}; });
    // 0.3 s at 30 fps: whether the frame at 0.3 is drawn rests on the float sum of the steps
    const std::string script = recordingScript(0.3f, 30.0f) + "[background]\nstart 0\nend 100\nstring stripes.tga\n";
    RunResult full = runDemo(dir.path, script);
    ASSERT_EQ(full.exitCode, 0) << full.err;
    const size_t count = recordedFrames(dir.path).size();
    ASSERT_GT(count, 0u);
    RunResult past = runDemo(dir.path, script, {"--batch", "--frames", std::to_string(count) + "-" + std::to_string(count)});
    EXPECT_EQ(past.exitCode, 1);
    EXPECT_NE(past.err.find("past the recording's last frame, " + std::to_string(count - 1) + "\n"), std::string::npos)
        << past.err;
    RunResult last = runDemo(dir.path, script, {"--batch", "--frames", std::to_string(count - 1) + "-" + std::to_string(count - 1)});
    EXPECT_EQ(last.exitCode, 0) << last.err;
}

}  // namespace
