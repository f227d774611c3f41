// Live editing end to end: the engine records while the test rewrites its spline, picture and
// script files, and the recorded frames show each change at the demo time it was made.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "scene_view.h"
#include "test_support.h"

namespace {

const int LIVE_SIZE = 96;              // window side in pixels
const float LIVE_FRAME_STEP = 0.2f;    // record_fps 5

// Variable lines of every run here: recorded in a small square window, ended by Escape.
std::string liveVariables() {
    return "demo_name LiveTest\nsound 0\nrecord 1\nrecord_fps 5\ncompress_tga 1\ndemo_end 3000\n"
           "gl_width 96\ngl_height 96\ngl_panoramic 0\n";
}

// An image2D of `picture` on layer `layer` moved by `spline` (5 channels: scale x, y, angle, x, y).
std::string liveImage(const std::string& picture, const std::string& spline, int layer) {
    return "[image2D]\nstart 0\nend 3000\nlayer " + std::to_string(layer) + "\nstring " + picture + "\nspline " +
           spline + "\n";
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The mean column and row of the pixels whose colour is closest to `channel` (0 red, 2 blue;
// -1: white); -1 when there is none.
struct Blob {
    float x = -1.0f, y = -1.0f;
    int pixels = 0;
};

Blob findBlob(const Picture& p, int channel) {
    Blob blob;
    double sx = 0, sy = 0;
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            const uint8_t* c = p.at(x, y);
            bool hit = channel < 0 ? (c[0] > 160 && c[1] > 160 && c[2] > 160)
                                   : (c[channel] > 160 && c[(channel + 1) % 3] < 80 && c[(channel + 2) % 3] < 80);
            if (!hit) continue;
            sx += x;
            sy += y;
            blob.pixels++;
        }
    if (blob.pixels) {
        blob.x = (float)(sx / blob.pixels);
        blob.y = (float)(sy / blob.pixels);
    }
    return blob;
}

// The view is 2 units high and, with gl_panoramic 0, 4:3 wide whatever the window: x from -4/3
// (pixel column -0.5) to 4/3 (column SIZE - 0.5).
float columnOf(float viewX) {
    return (viewX * 0.75f + 1.0f) * 0.5f * LIVE_SIZE - 0.5f;
}

// The engine runs with --live while `actions` run beside it (see windowDriver); Escape ends it.
RunResult runLive(const TempDir& dir, const std::string& script, const std::string& actions) {
    writeLoadingPictures(dir.path);
    writeText(dir.file("demo.kvs"), script);
    writeTgaPicture(dir.file("data/white.tga"), 8, 8, [](int, int) { return Rgba{255, 255, 255, 255}; });
    writeTgaPicture(dir.file("data/red.tga"), 8, 8, [](int, int) { return Rgba{255, 0, 0, 255}; });
    std::string end = "sleep 0.5; xdotool key --window $WIN Escape; sleep 0.5; xdotool key --window $WIN Escape; "
                      "xdotool keyup Escape; ";
    return runOrvanel(dir.path, {"--batch", "--live"}, 90, windowDriver("LiveTest", actions + end));
}

// Shell text: waits until frame `n` was recorded.
std::string waitForFrame(const TempDir& dir, int n) {
    char name[32];
    snprintf(name, sizeof name, "video/%08d.tga", n);
    return waitForFile(dir.file(name));
}

// Shell text: waits (up to a minute) until the engine's standard error holds `text`.
std::string waitForError(const std::string& text) {
    return "for i in $(seq 600); do grep -qF -- '" + text + "' \"$ENGINE_ERR\" && break; sleep 0.1; done; ";
}

// The frame number of a recorded file's path: video/00000123.tga -> 123.
int frameNumber(const std::string& path) {
    return std::stoi(path.substr(path.size() - 12, 8));
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST(Live, RewrittenSplineMovesThePictureWithinFramesBothWaysOfSavingAndABrokenOneIsSkipped) {
    TempDir dir;
    dir.write("data/move.spl", "0.25 0.25 0 -0.5 0\n");
    // saved in place first, then broken, then as an editor saves: a new file renamed over the old one
    std::string actions = waitForFrame(dir, 20) + "printf '0.25 0.25 0 0.5 0\\n' > " + dir.file("data/move.spl") +
                          "; " + "sleep 1; printf 'oops\\n' > " + dir.file("data/move.spl") + "; " +
                          waitForError("(line 1)") + "sleep 0.5; " +
                          "printf '0.25 0.25 0 0 0.5\\n' > " +
                          dir.file("data/.move.spl.swp") + "; mv " + dir.file("data/.move.spl.swp") + " " +
                          dir.file("data/move.spl") + "; sleep 1; ";
    RunResult run = runLive(dir, liveVariables() + liveImage("data/white.tga", "data/move.spl", 1) + loadingSectionScript(),
                            actions);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // the file that did not parse in between: one warning, and the picture stayed where it was
    EXPECT_EQ(countOf(run.err, "Warning"), 1) << run.err;
    EXPECT_EQ(countOf(run.err, "message 'Spline: Invalid number 'oops' in 'data/move.spl' (line 1)'"), 1) << run.err;

    std::vector<std::string> frames = recordedFrames(dir.path);
    ASSERT_GT(frames.size(), 30u);
    // left of centre before the first save, right of it after, then up: the picture never left
    // the screen and no reload happened (the frame numbers run on without a gap)
    int state = 0;
    int changes = 0;
    for (size_t i = 0; i < frames.size(); i++) {
        EXPECT_EQ(frameNumber(frames[i]), (int)i);
        Blob b = findBlob(readTgaPicture(frames[i]), -1);
        ASSERT_GT(b.pixels, 50) << frames[i];
        int now = b.x < columnOf(-0.25f) ? 0 : b.y < LIVE_SIZE * 0.35f ? 2 : 1;
        if (i <= 20) {
            EXPECT_EQ(now, 0) << frames[i];
        }
        if (now != state) {
            EXPECT_EQ(now, state + 1) << frames[i];
            state = now;
            changes++;
        }
    }
    EXPECT_EQ(state, 2);
    EXPECT_EQ(changes, 2);
}

// A spline saved with fewer channels than its section reads never plays: the demo loads again to
// check it, the check refuses it with a warning naming the file, and a good save plays again.
TEST(Live, SplineWithTooFewChannelsIsRefusedUntilFixed) {
    TempDir dir;
    dir.write("data/move.spl", "0.25 0.25 0 -0.5 0\n");
    dir.write("data/cam.spl", "0 0 10 0 0 0 0 0 0 60 0.1 100\n");
    std::string actions = waitForFrame(dir, 10) + "printf '0 0 10 0 0 0 0 0\\n' > " + dir.file("data/cam.spl") +
                          "; " + waitForError("has 8 channels") + "sleep 1; printf '0 0 10 0 0 0 0 0 0 60 0.1 100 0\\n' > " +
                          dir.file("data/cam.spl") + "; sleep 2; ";
    RunResult run = runLive(dir,
                            liveVariables() + "[camera]\nstart 0\nend 3000\nspline data/cam.spl\n" +
                                liveImage("data/white.tga", "data/move.spl", 1) + loadingSectionScript(),
                            actions);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_GE(countOf(run.err, "message 'camera (0, 0.000000 -> 3000.000000): spline 'data/cam.spl' has 8 channels, "
                               "12 or 13 needed"),
              1)
        << run.err;
    EXPECT_EQ(run.err.find("Error:"), std::string::npos) << run.err;
    // before the bad save and after the good one the picture is on screen
    std::vector<std::string> frames = recordedFrames(dir.path);
    ASSERT_GT(frames.size(), 15u);
    EXPECT_GT(findBlob(readTgaPicture(frames[5]), -1).pixels, 50);
    EXPECT_GT(findBlob(readTgaPicture(frames.back()), -1).pixels, 50);
}

TEST(Live, RewrittenPictureIsShownInTheSameSection) {
    TempDir dir;
    dir.write("data/move.spl", "0.25 0.25 0 0 0\n");
    std::string shown = dir.file("data/shown.tga");
    writeTgaPicture(shown, 8, 8, [](int, int) { return Rgba{255, 0, 0, 255}; });
    writeTgaPicture(dir.file("green.tga"), 8, 8, [](int, int) { return Rgba{0, 255, 0, 255}; });
    writeTgaPicture(dir.file("broken.tga"), 8, 8, [](int, int) { return Rgba{0, 0, 255, 255}; });
    // a picture cut short first: a warning, the red one stays; then the green one renamed in
    std::string actions = waitForFrame(dir, 10) + "head -c 30 " + dir.file("broken.tga") + " > " + shown + "; " +
                          waitForError("shown.tga") + "sleep 0.5; cp " + dir.file("green.tga") + " " +
                          dir.file("data/.tmp.tga") + "; mv " + dir.file("data/.tmp.tga") + " " + shown + "; sleep 1; ";
    RunResult run = runLive(dir, liveVariables() + liveImage("data/shown.tga", "data/move.spl", 1) + loadingSectionScript(),
                            actions);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(countOf(run.err, "Warning"), 1) << run.err;

    std::vector<Picture> frames = readRecordedFrames(dir.path);
    ASSERT_GT(frames.size(), 12u);
    int red = 0, green = 0;
    bool greenSeen = false;
    for (size_t i = 0; i < frames.size(); i++) {
        const uint8_t* c = frames[i].at(LIVE_SIZE / 2, LIVE_SIZE / 2);
        bool isRed = c[0] > 200 && c[1] < 60, isGreen = c[1] > 200 && c[0] < 60;
        EXPECT_TRUE(isRed || isGreen) << "frame " << i << ": " << describePixel(c);
        if (isGreen) {
            greenSeen = true;
        } else {
            EXPECT_FALSE(greenSeen) << "red again in frame " << i;
        }
        red += isRed;
        green += isGreen;
    }
    EXPECT_GT(red, 10);
    EXPECT_GT(green, 0);
}

// The white picture runs from x -0.8 to 0.8 over 100 seconds; the edited script adds a red one
// on the same spline in the upper half. Both must stand at the position of their frame's time.
const char* LIVE_PATH_SPLINE = "0.25 0.25 0 -0.8 0\n0.25 0.25 0 0.8 0\n";

float expectedColumn(int frame) {
    float t = frame * LIVE_FRAME_STEP;
    if (t > 100.0f) t = 100.0f;
    return columnOf(-0.8f + 1.6f * t / 100.0f);
}

std::string liveTwoPictures() {
    return liveVariables() + liveImage("data/white.tga", "data/path.spl 100", 1) +
           "[image2D]\nstart 0\nend 3000\nlayer 2\nstring data/red.tga\nspline data/path_up.spl 100\n";
}

// Checks every frame: the white picture where its time puts it, and the red one, once it shows,
// beside it at the same column. Returns the first frame with the red picture, or -1.
int checkPathFrames(const std::string& dataDir) {
    std::vector<std::string> frames = recordedFrames(dataDir);
    int firstRed = -1;
    for (size_t i = 0; i < frames.size(); i++) {
        EXPECT_EQ(frameNumber(frames[i]), (int)i);
        Picture p = readTgaPicture(frames[i]);
        Blob white = findBlob(p, -1), red = findBlob(p, 0);
        EXPECT_NEAR(white.x, expectedColumn((int)i), 1.5f) << frames[i];
        if (red.pixels == 0) {
            EXPECT_EQ(firstRed, -1) << "red picture gone in " << frames[i];
            continue;
        }
        if (firstRed < 0) firstRed = (int)i;
        EXPECT_NEAR(red.x, expectedColumn((int)i), 1.5f) << frames[i];
        EXPECT_LT(red.y, white.y - 10.0f) << frames[i];
    }
    return firstRed;
}

TEST(Live, EditedScriptReloadsAtTheSameDemoTime) {
    TempDir dir;
    dir.write("data/path.spl", LIVE_PATH_SPLINE);
    dir.write("data/path_up.spl", "0.25 0.25 0 -0.8 0.5\n0.25 0.25 0 0.8 0.5\n");
    std::string actions = waitForFrame(dir, 100) + "cat > " + dir.file("demo.kvs") + " <<'EOF'\n" + liveTwoPictures() +
                          loadingSectionScript() + "EOF\nsleep 1.5; ";
    RunResult run = runLive(dir, liveVariables() + liveImage("data/white.tga", "data/path.spl 100", 1) +
                                     loadingSectionScript(), actions);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Warning"), std::string::npos) << run.err;
    int firstRed = checkPathFrames(dir.path);
    EXPECT_GT(firstRed, 100);
}

TEST(Live, ScriptErrorsKeepTheLastGoodDemoWithOneWarningUntilFixed) {
    TempDir dir;
    dir.write("data/path.spl", LIVE_PATH_SPLINE);
    dir.write("data/path_up.spl", "0.25 0.25 0 -0.8 0.5\n0.25 0.25 0 0.8 0.5\n");
    std::string good = liveVariables() + liveImage("data/white.tga", "data/path.spl 100", 1) + loadingSectionScript();
    // line 19 of the broken script: the layer of the second section
    std::string broken = liveTwoPictures() + loadingSectionScript();
    broken.replace(broken.find("layer 2"), 7, "layer 2.5");
    // the fix reads but cannot load: its second picture does not exist
    std::string missing = liveTwoPictures() + loadingSectionScript();
    missing.replace(missing.find("data/red.tga"), 12, "data/gone.tga");
    std::string shot = dir.file("shot.ppm");
    std::string actions =
        waitForFrame(dir, 40) + "cat > " + dir.file("demo.kvs") + " <<'EOF'\n" + broken + "EOF\n" +
        waitForError("Invalid layer") + "sleep 0.5; import -depth 8 -window $WIN " + shot + "; " +
        "cp " + dir.file("demo.kvs") + " " + dir.file("next.kvs.tmp") + "; cat > " + dir.file("next.kvs.tmp") +
        " <<'EOF'\n" + missing + "EOF\nmv " + dir.file("next.kvs.tmp") + " " + dir.file("demo.kvs") + "; " +
        waitForError("gone.tga") + "sleep 0.5; cat > " + dir.file("demo.kvs") + " <<'EOF'\n" + liveTwoPictures() +
        loadingSectionScript() + "EOF\nsleep 1.5; ";
    RunResult run = runLive(dir, good, actions);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(countOf(run.err, "Warning"), 2) << run.err;
    EXPECT_EQ(countOf(run.err, "message 'Invalid layer 2.5 (a whole number from -2147483648 to 2147483647) (file './demo.kvs', line 19)'"), 1) << run.err;
    EXPECT_EQ(countOf(run.err, "): Error loading 'data/gone.tga': file not found (file './demo.kvs', line "), 1)
        << run.err;
    EXPECT_EQ(run.err.find("Error:"), std::string::npos) << run.err;

    // the old demo played on through both errors, and the fixed one took over at its time
    int firstRed = checkPathFrames(dir.path);
    EXPECT_GT(firstRed, 40);

    // the message stood on screen in the engine font: glyph colours in the bottom rows
    std::string ppm = readFile(shot);
    ASSERT_GT(ppm.size(), (size_t)(LIVE_SIZE * LIVE_SIZE * 3)) << "no screenshot";
    const uint8_t* pixels = (const uint8_t*)ppm.data() + ppm.size() - LIVE_SIZE * LIVE_SIZE * 3;
    int glyphPixels = 0;
    for (int y = LIVE_SIZE - 8; y < LIVE_SIZE; y++)
        for (int x = 0; x < LIVE_SIZE; x++)
            if (fontCellOfColour(pixels + (y * LIVE_SIZE + x) * 3) >= 0) glyphPixels++;
    EXPECT_GT(glyphPixels, 20);
}

// Each reload releases what the last one loaded: far more reloads than the texture table (256)
// and the scene cache (64) have slots, of a demo with a textured model, a picture and a spline.
TEST(Live, ManyReloadsRunOutOfNoTable) {
    TempDir dir;
    writeLoadingPictures(dir.path);
    writeTgaPicture(dir.file("models/quad.tga"), 4, 4, [](int, int) { return Rgba{200, 100, 0, 255}; });
    dir.write("models/box.3ds", box3ds(1, "quad.tga"));
    dir.write("layers/flat.txt", "{\nmode flat\n}\n");
    dir.write("turn.spl", placeKey(1, 20, 30, 0, 0, 0, -4));
    writeTgaPicture(dir.file("data/white.tga"), 8, 8, [](int, int) { return Rgba{255, 255, 255, 255}; });
    dir.write("data/move.spl", "0.25 0.25 0 0.5 0\n");
    std::string script = "demo_name LiveTest\nsound 0\ndebug 1\ndemo_end 0\ngl_width 64\ngl_height 64\n" +
                         objectShaderSection(0, 100, 1, "models/box.3ds", "layers/flat.txt", {"turn.spl"}) +
                         liveImage("data/white.tga", "data/move.spl", 2) + loadingSectionScript();
    std::ofstream(dir.file("demo.kvs"), std::ios::binary) << script;
    // one save at a time, each waited for, so that none is folded into the next
    std::string actions = waitForOutput("main demo loop!") +
                          "for i in $(seq 80); do kill -0 $ENGINE 2>/dev/null || break; echo \"; save $i\" >> " + dir.file("demo.kvs") +
                          "; for j in $(seq 300); do [ $(grep -c 'live: demo loaded again' \"$ENGINE_OUT\") -ge $i ] "
                          "&& break; sleep 0.02; done; done; sleep 0.3; xdotool key --window $WIN Escape; "
                          "sleep 0.5; xdotool key --window $WIN Escape; xdotool keyup Escape; ";
    RunResult run = runOrvanel(dir.path, {"--batch", "--live"}, 120, windowDriver("LiveTest", actions));
    ASSERT_EQ(run.exitCode, 0) << run.err.substr(run.err.size() > 2000 ? run.err.size() - 2000 : 0);
    EXPECT_EQ(countOf(run.out, "live: demo loaded again"), 80);
    EXPECT_EQ(run.err.find("Warning"), std::string::npos);
}

// With --live a demo that does not read at start-up opens its window on the message and waits.
TEST(Live, BrokenAtStartWaitsForTheFix) {
    TempDir dir;
    dir.write("data/move.spl", "0.25 0.25 0 0 0\n");
    std::string good = liveVariables() + liveImage("data/white.tga", "data/move.spl", 1) + loadingSectionScript();
    std::string broken = good;
    broken.replace(broken.find("[image2D]"), 9, "[imageTwoD]");
    std::string actions = waitForError("Unknown section") + "sleep 0.5; [ -e " + dir.file("video") +
                          " ] && touch " + dir.file("early") + "; cat > " + dir.file("demo.kvs") + " <<'EOF'\n" +
                          good + "EOF\n" + waitForFrame(dir, 5) + "sleep 0.3; ";
    RunResult run = runLive(dir, broken, actions);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(countOf(run.err, "message 'Unknown section 'imageTwoD' (file './demo.kvs', line 10)'"), 1) << run.err;
    EXPECT_EQ(countOf(run.err, "Warning"), 1) << run.err;
    EXPECT_NE(access(dir.file("early").c_str(), F_OK), 0) << "frames recorded before the fix";
    std::vector<Picture> frames = readRecordedFrames(dir.path);
    ASSERT_GT(frames.size(), 5u);
    EXPECT_GT(findBlob(frames.back(), -1).pixels, 50);
}

// A model rewritten on disk is read again: the scene cache does not hand out the old one.
TEST(Live, RewrittenModelIsDrawnAfterTheReload) {
    TempDir dir;
    dir.write("models/box.3ds", box3ds(0.5f));
    dir.write("layers/plain.txt", "{\nmode color\ncolor 1 0.5 0.25 1\n}\n");
    dir.write("camera.spl", "0 1 7 0 0 0 0 0 0 60 0.1 100\n");
    dir.write("still.spl", placeKey(1, 0, 0, 0, 0, 0, 0));
    std::string script = liveVariables() + sectionSpan("camera", 0, 3000, 0, "spline camera.spl\n") +
                         objectShaderSection(0, 3000, 1, "models/box.3ds", "layers/plain.txt", {"still.spl"}) +
                         loadingSectionScript();
    std::string actions = waitForFrame(dir, 10) + "cp " + dir.file("big.3ds") + " " + dir.file("models/.box.tmp") +
                          "; mv " + dir.file("models/.box.tmp") + " " + dir.file("models/box.3ds") + "; sleep 1.5; ";
    dir.write("big.3ds", box3ds(1.0f));
    RunResult run = runLive(dir, script, actions);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Warning"), std::string::npos) << run.err;
    std::vector<Picture> frames = readRecordedFrames(dir.path);
    ASSERT_GT(frames.size(), 12u);
    auto boxPixels = [](const Picture& p) {
        int n = 0;
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++) n += p.at(x, y)[0] > 200 && p.at(x, y)[1] > 90 && p.at(x, y)[2] < 100;
        return n;
    };
    const int small = boxPixels(frames[0]), large = boxPixels(frames.back());
    EXPECT_GT(small, 20);
    // twice the side: about four times the area
    EXPECT_GT(large, small * 3) << small << " then " << large;
}

// --start plays from its time, over the script's demo_start, in a run without --live too.
TEST(Live, StartSwitchBeginsPlaybackAtItsTime) {
    TempDir dir;
    writeTgaPicture(dir.file("data/red.tga"), 4, 4, [](int, int) { return Rgba{255, 0, 0, 255}; });
    writeTgaPicture(dir.file("data/green.tga"), 4, 4, [](int, int) { return Rgba{0, 255, 0, 255}; });
    std::string script = recordingScript(3.0f, 5.0f, 64, 64) + "demo_start 1\n" +
                         "[background]\nstart 0\nend 2\nstring data/red.tga\n" +
                         "[background]\nstart 2\nend 10\nstring data/green.tga\n";
    RunResult run = runDemo(dir.path, script, {"--batch", "--start", "2.5"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<Picture> frames = readRecordedFrames(dir.path);
    // 2.5, 2.7 and 2.9: three frames, all of the second section
    ASSERT_EQ(frames.size(), 3u);
    for (const Picture& p : frames) EXPECT_GT(p.at(32, 32)[1], 200) << describePixel(p.at(32, 32));
}

}  // namespace
