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
// at the start; after the pointer went 24 pixels left (1.5 degrees of yaw); after holding 5 while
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
            "xdotool mousemove --window $WIN 8 24; sleep 0.5; " + press +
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
        EXPECT_NEAR(keys[1][4] - start[4], 1.5f, 0.01f) << "yaw from the pointer";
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
