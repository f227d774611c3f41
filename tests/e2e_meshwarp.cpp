// Mesh warps in recorded frames: efxRenderMesh and efxSwirl, each in one frame of a run whose
// first frame shows the picture under them alone.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

const int SIZE = 256;  // window and picture: one picture pixel per window pixel

// Red marks the right half of the picture and green its bottom half, so that one channel shows
// where the vertical edge went and the other the horizontal one.
Rgba halves(int x, int y) {
    return Rgba{(uint8_t)(x >= 128 ? 255 : 0), (uint8_t)(y >= 128 ? 255 : 0), 0, 255};
}

// Every pixel of the square [from, to) in both axes within `tolerance` of `base`.
void expectSameInside(const Picture& frame, const Picture& base, int from, int to, int tolerance) {
    int failures = 0;
    for (int y = from; y < to; y++)
        for (int x = from; x < to; x++)
            for (int c = 0; c < 3; c++)
                if (abs(frame.at(x, y)[c] - base.at(x, y)[c]) > tolerance && failures++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << describePixel(frame.at(x, y)) << ", was "
                                  << describePixel(base.at(x, y));
}

// Where red steps up along a row, and green down a column, to a fraction of a pixel: the window
// holds as much colour as the pixels past the edge.
double verticalEdge(const Picture& frame, int row) {
    double red = 0.0;
    for (int x = 64; x < 192; x++) red += frame.at(x, row)[0] / 255.0;
    return 192 - red;
}

double horizontalEdge(const Picture& frame, int column) {
    double green = 0.0;
    for (int y = 64; y < 192; y++) green += frame.at(column, y)[1] / 255.0;
    return 192 - green;
}

TEST(MeshWarps, RenderMeshModesLeaveOrShiftThePicture) {
    TempDir dir;
    // bpm 7200 puts the logarithm of mode 7 where its argument is negative: its term must vanish
    std::string effects = sectionInFrame("efxRenderMesh", 1, "param 9 1 1\n") + sectionInFrame("efxRenderMesh", 2, "param -1 1 1\n") +
                          sectionInFrame("efxRenderMesh", 3, "param 0 1 1\n") + sectionInFrame("efxRenderMesh", 4, "param 7 1 1\n");
    std::vector<Picture> frames = recordOverPicture(dir, SIZE, halves, effects, 5, "bpm 7200\n");
    ASSERT_EQ(frames.size(), 5u);
    const Picture& base = frames[0];
    ASSERT_NEAR(verticalEdge(base, 64), 128.0, 0.5);
    ASSERT_NEAR(horizontalEdge(base, 64), 128.0, 0.5);

    // the outer cells are stretched a little; everything inside them is the picture itself
    for (int k : {1, 2}) {
        SCOPED_TRACE("mode " + std::string(k == 1 ? "9" : "-1"));
        expectSameInside(frames[k], base, 16, 240, 2);
    }
    // mode 0 moves the picture 0.01 of its size left and down
    EXPECT_NEAR(verticalEdge(frames[3], 64), 128.0 - 2.56, 0.4);
    EXPECT_NEAR(verticalEdge(frames[3], 200), 128.0 - 2.56, 0.4);
    EXPECT_NEAR(horizontalEdge(frames[3], 64), 128.0 + 2.56, 0.4);
    // mode 7: s moves by at most 0.001 of the width, t not at all
    EXPECT_NEAR(verticalEdge(frames[4], 64), 128.0, 0.5);
    EXPECT_NEAR(horizontalEdge(frames[4], 64), 128.0, 0.3);
    EXPECT_NEAR(horizontalEdge(frames[4], 200), 128.0, 0.3);
}

TEST(MeshWarps, SwirlTurnsTheDiscAndFadesOverAClearedFrame) {
    TempDir dir;
    dir.write("still.spl", "0.5 0.5 0.3 0\n");
    // at a distance of 0.1 from the centre the picture turns by (0.3 - 0.1) * 7.854 = 90 degrees
    dir.write("turn.spl", "0.5 0.5 0.3 7.854\n");
    const std::string half = "blend SRC_ALPHA ONE_MINUS_SRC_ALPHA\n";
    std::string effects = sectionInFrame("efxSwirl", 1, "param 0 1 1\nspline still.spl\n") +
                          sectionInFrame("efxSwirl", 2, "param 0 1 1\nspline turn.spl\n") +
                          sectionInFrame("efxSwirl", 3, half + "param 1 0.5 0.5\nspline still.spl\n") +
                          sectionInFrame("efxSwirl", 4, half + "param 0 0.5 0.5\nspline still.spl\n");
    std::vector<Picture> frames = recordOverPicture(dir, SIZE, halves, effects, 5);
    ASSERT_EQ(frames.size(), 5u);
    const Picture& base = frames[0];

    expectSameInside(frames[1], base, 0, SIZE, 2);

    // four points 0.1 from the centre on the diagonals, each showing the quadrant a quarter turn
    // clockwise from it (y up), as red and green
    struct Point {
        int x, y;
        int red, green;
    } turned[] = {{146, 110, 255, 255}, {110, 110, 255, 0}, {110, 146, 0, 0}, {146, 146, 0, 255}};
    for (const Point& p : turned) {
        SCOPED_TRACE("pixel " + std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_NEAR(frames[2].at(p.x, p.y)[0], p.red, 12);
        EXPECT_NEAR(frames[2].at(p.x, p.y)[1], p.green, 12);
        EXPECT_FALSE(base.at(p.x, p.y)[0] == p.red && base.at(p.x, p.y)[1] == p.green) << "unmoved";
    }
    // outside the radius nothing moves
    for (int y = 0; y < SIZE; y++)
        for (int x = 0; x < SIZE; x++) {
            double dx = (x + 0.5) / SIZE - 0.5, dy = (y + 0.5) / SIZE - 0.5;
            if (dx * dx + dy * dy < 0.34 * 0.34) continue;
            for (int c = 0; c < 2; c++)
                ASSERT_NEAR(frames[2].at(x, y)[c], base.at(x, y)[c], 2) << "pixel " << x << "," << y;
        }

    // cleared first, the copy at half opacity shows at half brightness; not cleared, over itself,
    // it changes nothing
    for (int y = 16; y < SIZE; y += 32)
        for (int x = 16; x < SIZE; x += 32)
            for (int c = 0; c < 2; c++)
                EXPECT_NEAR(frames[3].at(x, y)[c], base.at(x, y)[c] / 2.0, 3.0) << "pixel " << x << "," << y;
    expectSameInside(frames[4], base, 0, SIZE, 2);
}

}  // namespace
