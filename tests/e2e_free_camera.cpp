// The free camera driven through X: the pointer turns the view, h moves forward, c prints a camera
// spline key, a held digit key stops it all; only in odd debug runs.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

// The lines of `out` that are 13 numbers and nothing else.
std::vector<std::vector<float>> cameraKeys(const std::string& out) {
    std::vector<std::vector<float>> keys;
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = out.substr(at, end - at);
        std::vector<float> v(14);
        int used = 0;
        int n = sscanf(line.c_str(), "%f %f %f %f %f %f %f %f %f %f %f %f %f%n", &v[0], &v[1], &v[2], &v[3], &v[4],
                       &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &used);
        if (n == 13 && used == (int)line.size()) {
            v.resize(13);
            keys.push_back(v);
        }
    }
    return keys;
}

}  // namespace

// A 64 x 48 window, centre (32, 24); 16 pixels of pointer travel turn one degree. Printed keys:
// at the start; after the pointer went 24 pixels left three times (1.5 degrees of yaw each); after holding 5 while
// the pointer went left and back and c was pressed (no key, no turn); after holding h for a while.
TEST(FreeCamera, PointerTurnsHMovesCPrintsDigitsStopItInOddDebugRunsOnly) {
    for (int debug : {1, 0, 2}) {
        SCOPED_TRACE("debug " + std::to_string(debug));
        TempDir dir;
        std::string caption = "free-" + std::to_string(debug);
        std::string script = "sound 0\ndemo_end 0\ngl_width 64\ngl_height 48\ndemo_name " + caption + "\ndebug " +
                             std::to_string(debug) + "\n[camera]\nstart 0\nend 1000\nlayer 0\n";
        const std::string press = "xdotool keydown --window $WIN c; sleep 0.2; xdotool keyup --window $WIN c; sleep 0.3; ";
        std::string actions =
            // debug 0 prints no trace to wait for: the window's being there is enough
            std::string("sleep 1; xdotool mousemove --window $WIN 32 24; sleep 0.5; ") + press +
            "xdotool mousemove --window $WIN 8 24; sleep 0.4; xdotool mousemove --window $WIN 8 24; sleep 0.4; "
            "xdotool mousemove --window $WIN 8 24; sleep 0.4; " + press +
            "xdotool keydown --window $WIN 5; sleep 0.3; xdotool mousemove --window $WIN 8 24; sleep 0.3; " + press +
            "xdotool mousemove --window $WIN 32 24; sleep 0.3; xdotool keyup --window $WIN 5; sleep 0.3; " + press +
            "xdotool keydown --window $WIN h; sleep 0.6; xdotool keyup --window $WIN h; sleep 1.5; " + press +
            "xdotool key --window $WIN Escape";
        RunResult run = runDemo(dir.path, script, {"--batch"}, windowDriver(caption, actions));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::vector<float>> keys = cameraKeys(run.out);
        if (debug != 1) {
            EXPECT_TRUE(keys.empty()) << run.out;
            continue;
        }
        ASSERT_EQ(keys.size(), 4u) << run.out;
        const std::vector<float>& start = keys[0];
        // each of the three moves that the engine sees turns 1.5 degrees; one can be lost to the
        // warp back to the centre of the frame before, as X delivers them in turn
        const float turned = keys[1][4] - start[4];
        EXPECT_GE(turned, 1.5f - 0.01f) << "yaw from the pointer";
        EXPECT_NEAR(turned / 1.5f, roundf(turned / 1.5f), 0.01f) << "whole turns of 1.5 degrees";
        EXPECT_NEAR(keys[1][3], start[3], 0.01f) << "no pitch: the pointer stayed on the centre row";
        EXPECT_NEAR(keys[2][4], keys[1][4], 0.01f) << "no turn while a digit is held";
        for (int i = 0; i < 3; i++) EXPECT_EQ(keys[2][i], keys[1][i]) << "no move before h";
        // forward is down the view: the eye and the target go the same way, mostly along -z
        const float dx = keys[3][0] - keys[2][0], dz = keys[3][2] - keys[2][2];
        EXPECT_LT(dz, -1.0f) << "h moves forward";
        EXPECT_LT(fabsf(dx), fabsf(dz) * 0.2f);
        EXPECT_NEAR(keys[3][8] - keys[2][8], dz, 0.01f) << "the target moves with the eye";
        EXPECT_EQ(start[9], 90.0f);
        EXPECT_FLOAT_EQ(start[10], 0.1f);
        EXPECT_EQ(start[11], 500.0f);
        EXPECT_EQ(start[12], 0.0f);
    }
}

namespace {

// Leftmost and rightmost lit column of row y, or -1 and -2 when none is lit.
void litColumns(const Picture& p, int y, int* left, int* right) {
    *left = -1;
    *right = -2;
    for (int x = 0; x < p.width; x++)
        if (p.at(x, y)[0] > 128) {
            if (*left < 0) *left = x;
            *right = x;
        }
}

// Where the world point (x, 0, z) lands, in pixels from the left of a 64 x 48 window, for the eye
// at the origin looking down -z turned by `yaw` degrees about y, as the camera's view turns it.
float screenColumn(float x, float z, float yaw) {
    const float a = -yaw * (float)M_PI / 180.0f;
    const float ex = x * cosf(a) + z * sinf(a), ez = -x * sinf(a) + z * cosf(a);
    return 32.0f + 32.0f * ex / (-ez * (64.0f / 48.0f));
}

}  // namespace

// A white picture 64 units wide at z = -100. Screenshots (S) before and after eight pointer moves
// of 28 pixels to the left: in debug 1 the picture's edges move as the printed yaw says; in
// debug 0 the view stays the fixed default, whatever the pointer does. The pointer also turns the
// view in the first frame (it starts wherever X left it), so both yaws come from printed keys.
TEST(FreeCamera, ThePointerTurnsTheViewByThePrintedYaw) {
    for (int debug : {1, 0}) {
        SCOPED_TRACE("debug " + std::to_string(debug));
        TempDir dir;
        writeTgaPicture(dir.file("white.tga"), 64, 64, [](int, int) { return Rgba{255, 255, 255, 255}; });
        dir.write("place.spl", "1 1 1 0 0 0 0 0 -100\n");
        std::string caption = "look-" + std::to_string(debug);
        std::string script = "sound 0\ndemo_end 0\ngl_width 64\ngl_height 48\ngl_panoramic 0\ndemo_name " + caption +
                             "\ndebug " + std::to_string(debug) +
                             "\n[camera]\nstart 0\nend 1000\nlayer 0\n"
                             "[image]\nstart 0\nend 1000\nlayer 1\nstring white.tga\nspline place.spl\n";
        auto press = [](const char* key) {
            return std::string("xdotool keydown --window $WIN ") + key + "; sleep 0.2; xdotool keyup --window $WIN " +
                   key + "; sleep 0.3; ";
        };
        std::string turns;
        for (int i = 0; i < 8; i++) turns += "xdotool mousemove --window $WIN 4 24; sleep 0.4; ";
        std::string actions = std::string("sleep 1; xdotool mousemove --window $WIN 32 24; sleep 0.5; ") + press("c") +
                              press("s") + turns + press("c") + press("s") + "xdotool key --window $WIN Escape";
        RunResult run = runDemo(dir.path, script, {"--batch"}, windowDriver(caption, actions));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        Picture before = readTgaPicture(dir.file("screen00.tga"));
        Picture after = readTgaPicture(dir.file("screen01.tga"));
        ASSERT_EQ(before.width, 64);
        ASSERT_EQ(after.width, 64);
        std::vector<std::vector<float>> keys = cameraKeys(run.out);
        float yaws[2] = {0.0f, 0.0f};
        if (debug == 1) {
            ASSERT_EQ(keys.size(), 2u) << run.out;
            // each move the engine sees turns 28 / 16 = 1.75 degrees; under load a move can be lost
            // to the warp back to the centre, so the count of turns is read from the key
            const float turned = keys[1][4] - keys[0][4];
            EXPECT_GE(turned, 1.75f - 0.01f) << "at least one of the eight moves seen";
            EXPECT_NEAR(turned / 1.75f, roundf(turned / 1.75f), 0.01f) << "whole turns of 1.75 degrees";
            EXPECT_NEAR(keys[1][3], 0.0f, 0.01f) << "no pitch";
            yaws[0] = keys[0][4];
            yaws[1] = keys[1][4];
        } else {
            EXPECT_TRUE(keys.empty()) << run.out;
        }
        const Picture* shots[2] = {&before, &after};
        for (int k = 0; k < 2; k++) {
            SCOPED_TRACE("screenshot " + std::to_string(k));
            int left, right;
            litColumns(*shots[k], 24, &left, &right);
            EXPECT_NEAR((float)left, screenColumn(-32, -100, yaws[k]), 1.0f);
            EXPECT_NEAR((float)(right + 1), screenColumn(32, -100, yaws[k]), 1.0f);
        }
    }
}
