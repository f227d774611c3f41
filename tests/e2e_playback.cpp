// Playback control from the keyboard of the real window, and the frame bracket: its pictures,
// read from test builds, and the heap calls it makes per frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

// The lines of standard output that are a demo time printed by Return: "%f".
std::vector<double> printedTimes(const std::string& out) {
    std::vector<double> times;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        char* end = nullptr;
        double value = strtod(line.c_str(), &end);
        size_t dot = line.find('.');
        if (!line.empty() && *end == '\0' && dot != std::string::npos && line.size() - dot == 7) times.push_back(value);
    }
    return times;
}

std::string key(const std::string& name) {
    return "xdotool key --window $WIN " + name + "; ";
}

// Holds the key down for `seconds`.
std::string hold(const std::string& name, const char* seconds) {
    return "xdotool keydown --window $WIN " + name + "; sleep " + seconds + "; xdotool keyup --window $WIN " + name +
           "; ";
}

// Looks the window up again once the engine runs: SDL replaces the first window it opens with
// one of the GL visual, and windowDriver, which finds the first, may have found that one.
std::string findWindowAgain(const std::string& caption) {
    return "WIN=$(xdotool search --name '^" + caption + "$' | tail -1); ";
}

// An `image` section that turns a white square by 360 degrees a second: at 25 frames a second
// consecutive frames differ while the clock moves.
std::string turningSquare(const TempDir& dir) {
    writeTgaPicture(dir.file("white.tga"), 4, 4, [](int, int) { return Rgba{255, 255, 255, 255}; });
    dir.write("turn.spl", "0.2 0.2 1 0 0 0 0 0 0\n0.2 0.2 1 0 0 360000 0 0 0\n");
    return "[image]\nstart 0\nend 1000\nstring white.tga\nspline turn.spl\n";
}

TEST(Playback, DebugKeysPauseSeekWhileHeldRestartAndPrintTheTime) {
    TempDir dir;
    std::string script = "sound 0\ndebug 1\ndemo_end 0\ngl_width 64\ngl_height 48\ndemo_name playback-keys\n";
    std::string actions = waitForOutput("main demo loop!") + findWindowAgain("playback-keys") + "sleep 1; " +
                          key("Return") +                                        // 0: playing for a second
                          key("space") + key("Return") + "sleep 0.5; " + key("Return") +  // 1, 2: paused
                          hold("F3", "0.5") + key("Return") +                    // 3: fast-forwarded, still paused
                          hold("F2", "0.2") + key("Return") +                    // 4: rewound, still paused
                          "sleep 0.5; " + key("Return") +                        // 5: standing still
                          key("space") + "sleep 0.8; " + key("Return") +         // 6: playing again
                          key("F1") + key("Return") +                            // 7: restarted
                          key("F5") + key("Return") +                            // 8: no key of the engine
                          "sleep 0.5; " + key("Escape");
    RunResult run = runDemo(dir.path, script, {"--batch"}, windowDriver("playback-keys", actions));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::vector<double> t = printedTimes(run.out);
    ASSERT_EQ(t.size(), 9u) << run.out;
    EXPECT_GT(t[0], 0.5) << "playing moves the clock by real time";
    EXPECT_GE(t[1], t[0]);
    EXPECT_EQ(t[2], t[1]) << "paused, the clock stands";
    EXPECT_GT(t[3], t[2] + 1.0) << "F3 runs ten times real time while held";
    EXPECT_LT(t[4], t[3]) << "F2 runs backwards while held";
    EXPECT_GE(t[4], 0.0) << "never before demo_start";
    EXPECT_EQ(t[5], t[4]) << "releasing F2 leaves the demo paused";
    EXPECT_GT(t[6], t[5] + 0.3) << "space resumes playing";
    EXPECT_LT(t[7], 0.5) << "F1 restarts from demo_start";
    EXPECT_LT(t[7], t[6]);
    EXPECT_GE(t[8], t[7]) << "after F1 the demo plays";
}

bool samePicture(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

TEST(Playback, WithoutDebugTheDebugKeysNeitherPauseNorPrint) {
    TempDir dir;
    std::string script = "sound 0\ndemo_end 0\nrecord 1\nrecord_fps 25\ncompress_tga 1\ngl_width 64\ngl_height 48\n"
                         "gl_panoramic 0\ndemo_name playback-plain\n" + turningSquare(dir);
    std::string actions = waitForFile(dir.path + "/video/00000002.tga") + findWindowAgain("playback-plain") +
                          key("space") + key("Return") + hold("F3", "0.2") + key("space") + hold("F2", "0.2") +
                          "sleep 0.3; " + key("Escape");
    RunResult run = runDemo(dir.path, script, {"--batch"}, windowDriver("playback-plain", actions));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // never paused: every frame moves on from the one before (frames 0 and 1 both show time 0:
    // a section sees the runTime of the frame before)
    std::vector<Picture> frames = readRecordedFrames(dir.path);
    ASSERT_GE(frames.size(), 10u);
    for (size_t i = 2; i < frames.size(); i++)
        ASSERT_FALSE(samePicture(frames[i - 1], frames[i])) << "frame " << i;
}

TEST(Playback, FramesRecordedWhilePausedStandStill) {
    TempDir dir;
    std::string script = "sound 0\ndebug 1\ndemo_end 0\nrecord 1\nrecord_fps 25\ncompress_tga 1\ngl_width 64\n"
                         "gl_height 48\ngl_panoramic 0\ndemo_name playback-record\n" + turningSquare(dir);
    std::string video = dir.path + "/video/";
    // pause soon after the start, then let about 40 held frames be recorded
    std::string count = "$(ls " + video + " | wc -l)";
    std::string actions = waitForFile(video + "00000005.tga") + findWindowAgain("playback-record") + key("space") +
                          key("Return") + "start=" + count +
                          "; for i in $(seq 600); do [ " + count + " -ge $((start + 40)) ] && break; sleep 0.1; "
                          "done; " + key("Escape");
    RunResult run = runDemo(dir.path, script, {"--batch"}, windowDriver("playback-record", actions));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<double> t = printedTimes(run.out);
    ASSERT_EQ(t.size(), 1u) << run.out;
    // The first held frame has the number t / 0.04. A section's exec sees the runTime that the
    // timeline set after the previous frame's exec, so every picture shows the step before its
    // frame: frames 0 and 1 both show time 0, and the first held frame still shows the last
    // step of playing. From the next one on, the paused time shows and stands.
    const size_t held = (size_t)(t[0] / 0.04 + 0.5);

    std::vector<Picture> frames = readRecordedFrames(dir.path);
    ASSERT_GE(held, 5u);
    ASSERT_GE(frames.size(), held + 20);
    bool drawn = false;
    for (uint8_t value : frames[held + 1].rgb) drawn = drawn || value == 255;
    EXPECT_TRUE(drawn) << "the square is on the paused frames";
    for (size_t i = 2; i <= held + 1; i++) EXPECT_FALSE(samePicture(frames[i - 1], frames[i])) << "moving, frame " << i;
    for (size_t i = held + 2; i < frames.size(); i++)
        ASSERT_TRUE(samePicture(frames[held + 1], frames[i])) << "held, frame " << i;
}

// Runs a test build; its standard output and error together.
std::string runProbe(const std::string& command, const TempDir& dir) {
    std::string log = dir.file("probe.log");
    int status = runCommand("SDL_AUDIODRIVER=dummy timeout -k 5 60 " + command + " > '" + log + "' 2>&1");
    EXPECT_EQ(status, 0) << command << "\n" << readFile(log);
    return readFile(log);
}

// Rows of the picture (top row first) that are one flat colour across, from the bottom up.
std::vector<Rgba> rowColours(const Picture& picture) {
    std::vector<Rgba> rows;
    for (int y = picture.height - 1; y >= 0; y--) {
        const uint8_t* first = picture.at(0, y);
        for (int x = 1; x < picture.width; x++) {
            const uint8_t* p = picture.at(x, y);
            EXPECT_TRUE(p[0] == first[0] && p[1] == first[1] && p[2] == first[2])
                << "row " << picture.height - 1 - y << " from the bottom is not flat at x " << x;
        }
        rows.push_back(Rgba{first[0], first[1], first[2], 255});
    }
    return rows;
}

TEST(FrameBracket, LetterboxLinesAndLowQualityStretchFrameThePicture) {
    // 160 x 120 panoramic: the picture band is rows 15 to 104 from the bottom
    struct Case {
        const char* scenario;
        Rgba edge;  // the rows just below and above the band
    } cases[] = {
        {"letterbox", {0, 0, 0, 255}},
        {"letterbox-debug", {255, 255, 255, 255}},
        // low quality stretches the 128 x 64 render target over the band; no letterbox lines
        {"lowquality", {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        TempDir dir;
        runProbe(std::string("'" FRAME_PROBE "' ") + c.scenario + " '" + dir.file("frame.tga") + "'", dir);
        Picture picture = readTgaPicture(dir.file("frame.tga"));
        ASSERT_EQ(picture.width, 160);
        ASSERT_EQ(picture.height, 120);
        std::vector<Rgba> rows = rowColours(picture);
        for (int row = 0; row < 120; row++) {
            Rgba expected = row >= 15 && row <= 104 ? Rgba{255, 0, 0, 255}
                            : row == 14 || row == 105 ? c.edge
                                                      : Rgba{0, 0, 0, 255};
            EXPECT_TRUE(rows[row].r == expected.r && rows[row].g == expected.g && rows[row].b == expected.b)
                << "row " << row << ": " << (int)rows[row].r << " " << (int)rows[row].g << " " << (int)rows[row].b;
        }
    }
}

TEST(FrameBracket, BrightPassKeepsWhatIsAboveTheColourAndAmplifiesIt) {
    // picture (160, 100, 40) less the colour (140, 100, 10) is (20, 0, 30), times 1 + 2 * (passes / 2)
    struct Case {
        int passes;
        int red, blue;
    } cases[] = {{0, 20, 30}, {1, 20, 30}, {2, 60, 90}, {5, 100, 150}, {20, 255, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passes);
        TempDir dir;
        runProbe(std::string("'" FRAME_PROBE "' brightpass '") + dir.file("frame.tga") + "' " +
                     std::to_string(c.passes),
                 dir);
        Picture picture = readTgaPicture(dir.file("frame.tga"));
        ASSERT_EQ(picture.width, 64);
        for (int y = 0; y < 64; y += 9)
            for (int x = 0; x < 64; x += 9) {
                const uint8_t* p = picture.at(x, y);
                ASSERT_NEAR(p[0], c.red, 2) << x << "," << y;
                ASSERT_EQ(p[1], 0) << x << "," << y;
                ASSERT_NEAR(p[2], c.blue, 2) << x << "," << y;
            }
    }
}

// The amplification drawn as few quads of larger multiples gives the bytes the doubling quads give
// one by one, at every value of a ramp, for gains that use each multiple and mixes of them, up to
// and past white.
TEST(FrameBracket, BrightPassInFewerQuadsGivesTheDoublingQuadsBytes) {
    // each multiple alone, an odd gain, and mixes: 26 = 20 + 6, 42 = 20 + 20 + 2, 256 = 12 x 20 + 16
    for (int passes : {2, 3, 4, 6, 8, 10, 12, 16, 20, 26, 42, 256}) {
        SCOPED_TRACE(passes);
        TempDir dir;
        runProbe(std::string("'" FRAME_PROBE "' brightramp '") + dir.file("frame.tga") + "' " + std::to_string(passes),
                 dir);
        Picture merged = readTgaPicture(dir.file("frame.tga"));
        Picture reference = readTgaPicture(dir.file("frame.tga.reference.tga"));
        ASSERT_EQ(merged.width, 256);
        ASSERT_EQ(reference.width, 256);
        EXPECT_TRUE(merged.rgb == reference.rgb);
        // the reference is the arithmetic: (column - 3) times 2 * (passes / 2) + 1 in red
        const int factor = 2 * (passes / 2) + 1;
        for (int x : {2, 3, 4, 10, 40, 130, 255})
            EXPECT_EQ(reference.at(x, 8)[0], std::min(255, std::max(0, x - 3) * factor)) << "column " << x;
    }
}

TEST(FrameBracket, FramesAt640By480MakeNoHeapCallsInTheEngine) {
    struct Case {
        const char* name;
        const char* variables;
    } cases[] = {
        {"panoramic, with letterbox lines", "gl_panoramic 1\n"},
        {"full window", "gl_panoramic 0\n"},
        {"low quality stretch", "gl_rttWidth 512\ngl_rttHeight 256\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeLoadingPictures(dir.path);
        dir.write("demo.kvs", std::string("sound 0\ndemo_end 0\ngl_width 640\ngl_height 480\n") + c.variables +
                                  loadingSectionScript());
        std::string out = runProbe(std::string("'" ALLOC_PROBE "' '") + dir.path + "' 100", dir);
        EXPECT_NE(out.find("frames 100: malloc 0 calloc 0 realloc 0 free 0 new 0\n"), std::string::npos) << out;
        // the count does see the engine's own calls
        size_t control = out.find("control: ");
        ASSERT_NE(control, std::string::npos) << out;
        EXPECT_GE(atoi(out.c_str() + control + 9), 1) << out;
    }
}

}  // namespace
