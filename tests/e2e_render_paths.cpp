// The place each frame is drawn in: off screen only a frame that copies the picture drawn so far at
// least twice, on the window every other, chosen anew for every frame. A run whose frames switch between the
// two at every kind of section is recorded with the off-screen frame allowed and with it ruled out
// (gl_fbo 0); the recordings must be the same byte for byte, and the gl_info trace names the
// frames at which the place changed.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

// A section that runs in frame `frame` only of a recording at 25 frames a second, on `layer`.
std::string sectionOnLayer(const std::string& type, int frame, int layer, const std::string& body) {
    std::string text = sectionInFrame(type, frame, body);
    const std::string layerOne = "layer 1\n";
    return text.replace(text.find(layerOne), layerOne.size(), "layer " + std::to_string(layer) + "\n");
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of the gl_info trace that name a frame's place.
std::vector<std::string> pathLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("render targets: frame ", 0) == 0) lines.push_back(line);
    return lines;
}

TEST(RenderPaths, FramesSwitchingPlacesEqualTheWindowsByteForByte) {
    // frame: what runs in it, and so where it is drawn (off screen from two copies on)
    const std::string sections =
        // 0: the picture alone: the window
        sectionOnLayer("efxBoxBlur", 1, 1, "param 4\n") +  // six copies: off screen
        // 2: the picture alone: the window
        sectionOnLayer("efxGlow", 3, 1, "param 0.3 0.3 0.3 2 2\n") +  // off screen
        sectionOnLayer("efxInverse", 4, 1, "") +                      // draws only: the window
        sectionOnLayer("efxHighPassFilter", 5, 1, "param 0.2 0.2 0.2 3\n") +  // one copy: the window
        // 6: a luminance copy and a second copy: off screen; then the accumulation buffer, for which
        // the frame moves to the window
        sectionOnLayer("efxBlackWhite", 6, 1, "param 1 1\n") + sectionOnLayer("efxDeform", 6, 2, "param 3 8 8\n") +
        sectionOnLayer("efxMotionBlurAccum", 6, 3, "param 0.5\n") +
        // 7: the accumulation buffer first, the copies after it: the window
        sectionOnLayer("efxMotionBlurAccum", 7, 1, "param 0.5\n") +
        sectionOnLayer("efxRadialBlur", 7, 2, "param 4 1 0.5 0.5 0.1 0.1 0.4 0.4 0.4 0.4\nblend SRC_ALPHA ONE_MINUS_SRC_ALPHA\n") +
        // 8: a repeated type that copies, and another copy: off screen
        sectionOnLayer("efxRepeat", 8, 1, "param 1 1 0 6 1 1\nstring efxRenderMesh\n") +
        sectionOnLayer("efxAccum", 8, 2, "param 1 0.5 0.5\nblend SRC_ALPHA ONE\n") +
        // 9: two copies, then a repeated accumulation, whose start clears the window's buffer: off
        // screen, moved to the window when the repetition starts
        sectionOnLayer("efxBoxBlur", 9, 1, "param 1\n") +
        sectionOnLayer("efxRepeat", 9, 2, "param 1 1 0 0.5\nstring efxMotionBlurAccum\n") +
        // 10: a smaller viewport, then copies of it, a luminance one among them: off screen
        sectionOnLayer("efxViewport", 10, 1, "spline rect.spl\n") +
        sectionOnLayer("efxSwirl", 10, 2, "param 0 1 1\nspline swirl.spl\n") + sectionOnLayer("efxBlackWhite", 10, 3, "param 0.7 0.7\n") +
        // 11: the picture alone: the window
        sectionOnLayer("efxRadialGlow", 12, 1, "param 0.5 0.5 0.5 2 4 0 0.5 0.5 0.1 0.1 0.5 0.5 0.5 0.5\n") +  // off screen
        // 13: one copy, its history kept for 14: the window; 14: with a second copy, off screen
        "[efxMotionBlur]\nstart 0.5\nend 0.58\nlayer 1\nparam 0.5 0.5\nblend SRC_ALPHA ONE_MINUS_SRC_ALPHA\n" +
        sectionOnLayer("efxRadialBlur", 14, 2, "param 4 0 0.5 0.5 0.1 0.1 0.4 0.4 0.4 0.4\nblend SRC_ALPHA ONE\n");
        // 15: the picture alone: the window
    const int frames = 16;
    const std::vector<std::string> expectedLines = {
        "render targets: frame 0 on the window",  "render targets: frame 1 off screen",
        "render targets: frame 2 on the window",  "render targets: frame 3 off screen",
        "render targets: frame 4 on the window",  "render targets: frame 6 off screen",
        "render targets: frame 7 on the window",  "render targets: frame 8 off screen",
        "render targets: frame 11 on the window", "render targets: frame 12 off screen",
        "render targets: frame 13 on the window", "render targets: frame 14 off screen",
        "render targets: frame 15 on the window"};

    struct Size {
        int width, height, panoramic;
    } sizes[] = {{160, 120, 0}, {200, 150, 1}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        std::vector<std::vector<std::string>> recorded;
        for (int fbo : {1, 0}) {
            TempDir dir;
            writeTgaPicture(dir.file("picture.tga"), 64, 64, [](int x, int y) {
                const bool square = x >= 20 && x < 44 && y >= 20 && y < 44;
                return square ? Rgba{250, 240, 230, 255} : Rgba{(uint8_t)(x * 4), (uint8_t)(y * 3), 90, 255};
            });
            dir.write("rect.spl", "0.1 0.2 0.7 0.6\n");
            dir.write("swirl.spl", "0.5 0.5 0.4 3\n");
            const std::string script = recordingScript((frames - 1) * 0.04f + 0.02f, 25.0f, size.width, size.height) +
                                       "gl_panoramic " + std::to_string(size.panoramic) + "\ngl_accum 1\ngl_info 1\n" +
                                       "gl_fbo " + std::to_string(fbo) + "\n" +
                                       "[background]\nstart 0\nend 100\nstring picture.tga\n" + sections;
            RunResult run = runDemo(dir.path, script);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err.find("Warning"), std::string::npos) << run.err;
            if (fbo) {
                ASSERT_NE(run.out.find("render targets: a framebuffer object for the frames that copy at least twice, "
                                       "the window for the others\n"),
                          std::string::npos)
                    << run.out;
                EXPECT_EQ(pathLines(run.out), expectedLines);
            } else {
                EXPECT_EQ(pathLines(run.out), std::vector<std::string>{"render targets: frame 0 on the window"});
            }
            std::vector<std::string> bytes;
            for (const std::string& path : recordedFrames(dir.path)) bytes.push_back(fileBytes(path));
            ASSERT_EQ(bytes.size(), (size_t)frames);
            recorded.push_back(bytes);
        }
        // the effects ran: the blurred frame is not the picture's
        EXPECT_NE(recorded[1][1], recorded[1][0]);
        for (int i = 0; i < frames; i++) EXPECT_TRUE(recorded[0][i] == recorded[1][i]) << "frame " << i << " differs";
    }
}

}  // namespace
