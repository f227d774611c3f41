// The loading phase from start to end: the last loading screen read from the window by a test
// build, the splines of played sections, and a loading section that lies in the played span.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

const int WIDTH = 320, HEIGHT = 240;
// full channels only: the pictures are uploaded compressed (DXT), which keeps 0 and 255 exact
const Rgba BACKGROUND = {0, 0, 255, 255};
const Rgba OVERLAY = {255, 0, 0, 255};
const Rgba BAR = {0, 255, 0, 255};
const Rgba FRAME = {255, 255, 0, 255};

// Bar 0.25..0.75 x 0.1..0.2 and frame 0.2..0.8 x 0.05..0.25, line 0.01 x 320 = 3.2 pixels wide.
std::string loadingScript(const std::string& front) {
    return "[loading]\nstart 1000\nend 1001\n"
           "param 0 1 0 1  0.25 0.1 0.75 0.2\n"
           "param 1 1 0 1  0.2 0.05 0.8 0.25  0.01\n"
           "string pics/back.tga\nstring pics/" + front + "\n";
}

// A demo with one played section, whose spline loads, so that loading has 36 + 1 steps.
std::string demoScript(const std::string& front) {
    return "sound 0\ngl_width " + std::to_string(WIDTH) + "\ngl_height " + std::to_string(HEIGHT) +
           "\n[efxViewport]\nstart 0\nend 5\nspline path.spl\n" + loadingScript(front);
}

// The window's pixel at screen units (u, v), origin bottom left as the loading section places things.
const uint8_t* atUnits(const Picture& picture, float u, float v) {
    int x = (int)(u * picture.width);
    int y = picture.height - 1 - (int)(v * picture.height);
    return picture.at(x, y);
}

void expectColour(const Picture& picture, float u, float v, Rgba colour, const char* what) {
    const uint8_t* p = atUnits(picture, u, v);
    // filtering leaves the flat inside of a stretched picture exact; one step of rounding; the
    // overlay one progress step short of the end would be 7 off
    EXPECT_NEAR(p[0], colour.r, 1) << what << " at " << u << "," << v;
    EXPECT_NEAR(p[1], colour.g, 1) << what << " at " << u << "," << v;
    EXPECT_NEAR(p[2], colour.b, 1) << what << " at " << u << "," << v;
}

TEST(Loading, LastScreenShowsThePicturesTheFullBarAndTheFrame) {
    struct Case {
        const char* front;
        Rgba top;     // what shows in the upper half
        Rgba bottom;  // and in the lower half, around the bar
    } cases[] = {
        // no alpha channel: the overlay takes its alpha from the progress, 1 on the last screen
        {"front.tga", OVERLAY, OVERLAY},
        // an alpha channel of its own: clear in its top half, so the background shows there
        {"front-half.tga", BACKGROUND, OVERLAY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.front);
        TempDir dir;
        writeTgaPicture(dir.file("pics/back.tga"), 64, 64, [](int, int) { return BACKGROUND; });
        writeTgaPicture(dir.file("pics/front.tga"), 64, 64, [](int, int) { return OVERLAY; });
        writeTgaPicture(
            dir.file("pics/front-half.tga"), 64, 64,
            [](int, int y) { return y < 32 ? Rgba{OVERLAY.r, OVERLAY.g, OVERLAY.b, 0} : OVERLAY; }, true);
        dir.write("path.spl", "0 0 1 1\n0 0 1 1\n");
        dir.write("demo.kvs", demoScript(c.front));
        std::string shot = dir.file("screen.tga");
        std::string command = "SDL_AUDIODRIVER=dummy timeout -k 5 60 '" LOADING_PROBE "' '" + dir.path + "' '" +
                              shot + "' > '" + dir.file("log") + "' 2>&1";
        ASSERT_EQ(runCommand(command), 0) << readFile(dir.file("log"));
        Picture screen = readTgaPicture(shot);
        ASSERT_EQ(screen.width, WIDTH);
        ASSERT_EQ(screen.height, HEIGHT);

        expectColour(screen, 0.5f, 0.75f, c.top, "upper half");
        expectColour(screen, 0.1f, 0.9f, c.top, "upper left");
        expectColour(screen, 0.9f, 0.4f, c.bottom, "lower half");
        expectColour(screen, 0.1f, 0.15f, c.bottom, "left of the frame");
        expectColour(screen, 0.5f, 0.075f, c.bottom, "between frame and bar");
        // the bar runs its whole width: progress 1
        for (float u : {0.26f, 0.5f, 0.74f}) expectColour(screen, u, 0.15f, BAR, "bar");
        expectColour(screen, 0.77f, 0.15f, c.bottom, "right of the bar's end");
        expectColour(screen, 0.23f, 0.15f, c.bottom, "left of the bar");
        expectColour(screen, 0.5f, 0.22f, c.bottom, "above the bar");
        // the four sides of the frame, each about three pixels wide
        expectColour(screen, 0.2f, 0.15f, FRAME, "frame left");
        expectColour(screen, 0.8f, 0.15f, FRAME, "frame right");
        expectColour(screen, 0.5f, 0.05f, FRAME, "frame bottom");
        expectColour(screen, 0.5f, 0.25f, FRAME, "frame top");
        expectColour(screen, 0.2f + 2.5f / WIDTH, 0.15f, c.bottom, "inside the frame's left side");
    }
}

// Each loading screen is a full-window draw. A recording's window is seen by no one: it draws the
// first screen and the last only; a --batch run's window, seldom watched, one every 500 ms at most.
TEST(Loading, ScreensAreDrawnRarelyWhereNobodyWatches) {
    TempDir dir;
    std::string script = recordingScript(1.0f, 25.0f, 320, 240) + loadingSectionScript();
    // many sections to load, each a step of the bar
    for (int i = 0; i < 400; i++)
        script += "[background]\nstart 0\nend 1\nlayer " + std::to_string(i % 5) + "\nstring pic" +
                  std::to_string(i % 40) + ".tga\n";
    for (int i = 0; i < 40; i++)
        writeTgaPicture(dir.file("pic" + std::to_string(i) + ".tga"), 256, 256,
                        [i](int x, int y) { return Rgba{(uint8_t)(x + i), (uint8_t)y, (uint8_t)(x ^ y), 255}; });
    writeLoadingPictures(dir.path);
    dir.write("demo.kvs", script);
    struct Case {
        std::vector<std::string> switches;
        bool recording;
    } cases[] = {
        {{"--frames", "0-0"}, true},
        {{"--record-raw", "/dev/null"}, true},
        {{}, false},
    };
    for (const Case& c : cases) {
        std::string command = "SDL_AUDIODRIVER=dummy timeout -k 5 120 '" LOADING_PROBE "' '" + dir.path + "' '" +
                              dir.file("screen.tga") + "'";
        for (const std::string& s : c.switches) command += " '" + s + "'";
        SCOPED_TRACE(command);
        command += " > '" + dir.file("log") + "' 2>&1";
        ASSERT_EQ(runCommand(command), 0) << readFile(dir.file("log"));
        int screens = 0;
        unsigned ms = 0;
        const std::string log = readFile(dir.file("log"));
        size_t at = log.find("loading screens ");
        ASSERT_NE(at, std::string::npos) << log;
        ASSERT_EQ(sscanf(log.c_str() + at, "loading screens %d in %u ms", &screens, &ms), 2) << log;
        if (c.recording) {
            EXPECT_EQ(screens, 2) << log;
        } else {
            EXPECT_GE(screens, 2) << log;
            EXPECT_LE(screens, 2 + (int)(ms / 500)) << log;
        }
    }
}

TEST(Loading, OnlySectionsInThePlayedSpanLoadTheirSplines) {
    struct Case {
        const char* name;
        const char* sections;
        int exitCode;
        const char* message;
    } cases[] = {
        {"a missing spline outside the span goes unnoticed",
         "[efxViewport]\nstart 5\nend 9\nspline missing.spl\n"
         "[efxViewport]\nstart 0\nend 1\nspline good.spl\n",
         0, ""},
        {"a missing spline of a played section stops loading",
         "[efxViewport]\nstart 0\nend 1\nspline missing.spl\n", 1,
         "Error: efxViewport (0, 0.000000 -> 1.000000): spline file 'missing.spl' not found (file './demo.kvs', line "
         "7)\n"},
        {"a spline without a key stops loading", "[efxViewport]\nstart 0.05\nend 9\nspline empty.spl\n", 1,
         "Error: Spline: no key in 'empty.spl'\n"},
        {"a spline duration of zero stops loading", "[efxViewport]\nstart 0\nend 1\nspline good.spl 0\n", 1,
         "Error: Spline: duration 0.000000 must be positive for 'good.spl'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeLoadingPictures(dir.path);
        dir.write("good.spl", "; a key a second: the whole window\n0 0 1 1\n0 0 1 1\n");
        dir.write("empty.spl", "; nothing\n");
        dir.write("demo.kvs", std::string("sound 0\nrecord 1\nrecord_fps 25\ndemo_end 0.1\ngl_width 64\n"
                                          "gl_height 48\n") + c.sections + loadingSectionScript());
        RunResult run = runOrvanel(dir.path);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.exitCode) {
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
    }
}

TEST(Loading, LoadingSectionInThePlayedSpanOnlyDrawsTheLoadingScreen) {
    TempDir dir;
    writeLoadingPictures(dir.path);
    // its span covers the whole demo: played again, it would load twice and draw its pictures
    std::string loading = loadingSectionScript();
    loading.replace(loading.find("start 1000\nend 1001"), 19, "start 0\nend 10");
    dir.write("demo.kvs", "sound 0\nrecord 1\nrecord_fps 25\ndemo_end 0.2\ngl_width 64\ngl_height 48\n" + loading);
    RunResult run = runOrvanel(dir.path);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> frames = recordedFrames(dir.path);
    ASSERT_GE(frames.size(), 5u);
    for (const std::string& frame : frames) {
        Picture picture = readTgaPicture(frame);
        ASSERT_EQ(picture.width, 64);
        for (size_t i = 0; i < picture.rgb.size(); i++) ASSERT_EQ(picture.rgb[i], 0) << frame;
    }
}

TEST(Loading, PictureSharedWithAPlayedSectionOutlivesTheLoadingScreen) {
    TempDir dir;
    // the background section names the loading screen's own picture: one texture for both, which
    // the loading section's end must not take from the background
    RunResult run = runDemo(dir.path, recordingScript(0.1f, 25.0f, 64, 48) +
                                          "[background]\nstart 0\nend 5\nstring LOADING/back.tga\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<Picture> frames = readRecordedFrames(dir.path);
    ASSERT_GE(frames.size(), 2u);
    for (const Picture& frame : frames) {
        const uint8_t* centre = frame.at(32, 24);
        EXPECT_EQ(centre[0], 0);
        EXPECT_EQ(centre[1], 0);
        EXPECT_NEAR(centre[2], 64, 4);  // (0, 0, 64) of writeLoadingPictures, through DXT
    }
}

}  // namespace
