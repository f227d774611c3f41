// Particle and path sections in recorded frames from fixed cameras: particleMatrix, particleTex,
// pathway, ray and paintex; their load errors; the same frames on every run and after a
// restart; no heap calls per frame; vertex-array batches identical to quads drawn one by one.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "scene_builders.h"
#include "test_support.h"

namespace {

const int WIDTH = 320, HEIGHT = 240;  // 4:3 without bars: the camera's aspect fills the window

const Rgba BLACK = {0, 0, 0, 255};
const Rgba WHITE = {255, 255, 255, 255};
const Rgba RED = {255, 0, 0, 255};
const Rgba GREEN = {0, 255, 0, 255};
const Rgba BLUE = {0, 0, 255, 255};
const Rgba YELLOW = {255, 255, 0, 255};

// The camera section without a spline: at the origin, looking down -z, 90 degrees high.
const char* FIXED_CAMERA = "[camera]\nstart 0\nend 100\nlayer 0\n";

// A pixel position, from the top left of the frame.
struct Spot {
    double x, y;
};

// Where a point in the eye space of the fixed camera lands: 90 degrees high, 4:3.
Spot project(double x, double y, double z) {
    const double depth = -z;
    return Spot{(x / depth / (4.0 / 3.0) + 1.0) * WIDTH / 2, (1.0 - y / depth) * HEIGHT / 2};
}

const uint8_t* pixelAt(const Picture& frame, Spot spot) {
    return frame.at((int)floor(spot.x), (int)floor(spot.y));
}

bool lit(const uint8_t* rgb) {
    return rgb[0] > 100 || rgb[1] > 100 || rgb[2] > 100;
}

bool dark(const uint8_t* rgb) {
    return rgb[0] < 8 && rgb[1] < 8 && rgb[2] < 8;
}

bool near(const uint8_t* rgb, Rgba colour, int tolerance) {
    return abs(rgb[0] - colour.r) <= tolerance && abs(rgb[1] - colour.g) <= tolerance &&
           abs(rgb[2] - colour.b) <= tolerance;
}

std::string at(Spot spot) {
    return "pixel " + std::to_string((int)floor(spot.x)) + "," + std::to_string((int)floor(spot.y));
}

#define EXPECT_DARK(frame, spot) \
    EXPECT_TRUE(dark(pixelAt(frame, spot))) << at(spot) << " is " << describePixel(pixelAt(frame, spot))
#define EXPECT_COLOUR(frame, spot, colour, tolerance)                                               \
    EXPECT_TRUE(near(pixelAt(frame, spot), colour, tolerance)) << at(spot) << " is " \
                                                               << describePixel(pixelAt(frame, spot))

// Pixels lit in the whole frame.
int litCount(const Picture& frame) {
    int count = 0;
    for (int y = 0; y < frame.height; y++)
        for (int x = 0; x < frame.width; x++) count += lit(frame.at(x, y));
    return count;
}

// Variable lines of a recording of frames 0 to `last` at 25 frames a second.
std::string recording(int last) {
    return recordingScript(last * 0.04f + 0.02f, 25.0f, WIDTH, HEIGHT) + "gl_panoramic 0\n";
}

// Runs the script and returns its frames, `count` of them.
std::vector<Picture> record(const TempDir& dir, const std::string& script, size_t count) {
    RunResult run = runDemo(dir.path, script);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Warning"), std::string::npos) << run.err;
    std::vector<Picture> frames = readRecordedFrames(dir.path);
    EXPECT_EQ(frames.size(), count);
    return frames;
}

void writeFlat(const std::string& path, Rgba colour, int size = 8) {
    writeTgaPicture(path, size, size, [colour](int, int) { return colour; });
}

// A camera section in frame f with a spline of twelve channels: position, angles, target, lens
// (90 degrees), clip.
std::string cameraInFrame(const TempDir& dir, int frame, const std::string& name, const std::string& key) {
    dir.write(name, key + " 90 0.1 500\n");
    // after the fixed camera on layer 0
    return sectionInFrame("camera", frame, "spline " + name + "\n");
}

// particleMatrix with the billboard picture white.tga, modulated, and three constant splines.
std::string matrixInFrame(const TempDir& dir, int frame, const std::string& params, const std::string& start,
                          const std::string& step, const std::string& colour, const std::string& extra = "") {
    std::string tag = std::to_string(frame);
    dir.write("start" + tag + ".spl", start + "\n");
    dir.write("step" + tag + ".spl", step + "\n");
    dir.write("colour" + tag + ".spl", colour + "\n");
    return sectionInFrame("particleMatrix", frame,
                          extra + "layer 2\nparam " + params + "\nstring white.tga\nspline start" + tag +
                              ".spl\nspline step" + tag + ".spl\nspline colour" + tag + ".spl\n");
}

TEST(ParticleMatrix, RowCircleSizeAndDepthTest) {
    TempDir dir;
    writeFlat(dir.file("white.tga"), WHITE);
    std::string script = recording(5);
    // 1: nine particles from (0, 0, -4) one unit apart along +z, seen from (10, 0, 0) towards the
    // origin: eye coordinates (-z, y, x - 10)
    script += cameraInFrame(dir, 1, "side.spl", "10 0 0  0 0 0  0 0 0") +
              matrixInFrame(dir, 1, "9 1 0 0.05", "0 0 -4", "1 0 0 0.2", "1 1 0 1");
    // 2: a yaw of 30 degrees per step closes twelve steps of 3 units into a circle in the x-z
    // plane, seen from 20 units above: eye coordinates (x, -z, y - 20)
    script += cameraInFrame(dir, 2, "top.spl", "0 20 0  -90 0 0  0 20 -100") +
              matrixInFrame(dir, 2, "12 1 0 0.05", "0 0 0", "3 30 0 0.3", "1 1 0 1");
    // 3: one particle, sized by the spline (half side 1), not by the param (0.1)
    script += matrixInFrame(dir, 3, "1 1 0 0.1", "0 0 -10", "0 0 0 1", "1 1 0 1");
    // 4 and 5: a blue bar of light nearer than the particle writes depth; only p2 = 1 draws over it
    dir.write("bar.spl", "-20 0 -5 20 0 -5 0 8 0 1\n");
    dir.write("blue.spl", "0 0 1\n");
    for (int frame : {4, 5})
        script += sectionInFrame("ray", frame, "param 1 1\nspline bar.spl\nspline blue.spl\n") +
                  matrixInFrame(dir, frame, frame == 4 ? "1 1 1 0.1" : "1 1 0.5 0.1", "0 0 -10", "0 0 0 1",
                                "1 1 0 1");
    std::vector<Picture> frames = record(dir, script + FIXED_CAMERA, 6);
    ASSERT_EQ(frames.size(), 6u);

    {
        SCOPED_TRACE("row");
        const Picture& f = frames[1];
        for (int i = 0; i < 9; i++) {
            // z = -4 + i: 12 pixels from one to the next, from x = 208 leftwards
            Spot centre = project(4.0 - i, 0.0, -10.0);
            EXPECT_COLOUR(f, centre, YELLOW, 3);
            EXPECT_DARK(f, (Spot{centre.x - 6, centre.y}));
            EXPECT_DARK(f, (Spot{centre.x, centre.y + 6}));
        }
        EXPECT_DARK(f, (Spot{220, 120}));
        // nine squares of 0.4 units: 4.8 pixels a side
        EXPECT_NEAR(litCount(f), 9 * 4.8 * 4.8, 9 * 10.0);
    }
    {
        SCOPED_TRACE("circle");
        const Picture& f = frames[2];
        double x = 0, z = 0, cx = 0, cz = 0;
        std::vector<Spot> spots;
        for (int i = 0; i < 12; i++) {
            if (i > 0) {
                const double a = i * 30.0 * M_PI / 180.0;
                x += 3.0 * sin(a);
                z += 3.0 * cos(a);
            }
            spots.push_back(project(x, -z, -20.0));
            cx += x / 12;
            cz += z / 12;
        }
        for (const Spot& s : spots) EXPECT_COLOUR(f, s, YELLOW, 3);
        // a ring: the middle stays empty
        EXPECT_DARK(f, project(cx, -cz, -20.0));
        EXPECT_NEAR(litCount(f), 12 * 3.6 * 3.6, 12 * 8.0);
    }
    {
        SCOPED_TRACE("one particle");
        const Picture& f = frames[3];
        // a square of 2 units at depth 10: 24 pixels a side round the middle of the frame
        int row = 0, column = 0;
        for (int x = 0; x < WIDTH; x++) row += lit(f.at(x, 120));
        for (int y = 0; y < HEIGHT; y++) column += lit(f.at(160, y));
        EXPECT_NEAR(row, 24, 1);
        EXPECT_NEAR(column, 24, 1);
        EXPECT_NEAR(litCount(f), 24 * 24, 50);
        EXPECT_COLOUR(f, (Spot{160, 120}), YELLOW, 3);
    }
    // the bar crosses the particle's middle; above it the particle shows in both frames
    EXPECT_COLOUR(frames[4], (Spot{160, 120}), YELLOW, 3);
    EXPECT_COLOUR(frames[5], (Spot{160, 120}), BLUE, 3);
    EXPECT_COLOUR(frames[4], (Spot{160, 110}), YELLOW, 3);
    EXPECT_COLOUR(frames[5], (Spot{160, 110}), YELLOW, 3);
}

// Two objects of four vertices each along x, from -7 to 7 two units apart, y alternating 0 and 1
// (the file's z).
std::string rowScene() {
    std::string body;
    for (int o = 0; o < 2; o++) {
        std::vector<std::vector<float>> positions;
        for (int k = 0; k < 4; k++) positions.push_back({-7.0f + 2 * (4 * o + k), 0.0f, (float)(k % 2)});
        body += object3ds(o ? "right" : "left", vertices3ds(positions) + faces3ds({{0, 1, 2}, {1, 2, 3}}));
    }
    return file3ds(body);
}

TEST(ParticleObject, VerticesBrightenFromTheirFirstFrameInTheWindow) {
    TempDir dir;
    writeFlat(dir.file("white.tga"), WHITE);
    dir.write("models/row.3ds", rowScene());
    dir.write("place.spl", "1 1 1 0 0 0 0 0 -10\n");
    dir.write("whole.spl", "0 1\n");
    dir.write("middle.spl", "0.5 0.5\n");
    dir.write("up.spl", "1 1 1 0 0 0 0 2 0\n");
    dir.write("down.spl", "1 1 1 0 0 0 0 -3 0\n");
    // 5 frames a second: each frame adds 0.2 seconds to the age of a vertex in the window. The
    // sections start in frame 1.
    const std::string body = "layer 1\nblend SRC_ALPHA ONE_MINUS_SRC_ALPHA\nparam 0.3\nstring models/\n"
                             "string row.3ds\nstring white.tga\nspline place.spl\n";
    std::string script = recordingScript(1.1f, 5.0f, WIDTH, HEIGHT) + "gl_panoramic 0\n" + FIXED_CAMERA +
                         "[particleObject]\nstart 0.1\nend 5\n" + body + "spline whole.spl\nspline up.spl\n" +
                         "[particleObject]\nstart 0.1\nend 5\n" + body + "spline middle.spl\nspline down.spl\n";
    std::vector<Picture> frames = record(dir, script, 6);
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(litCount(frames[1]), 0) << "the first frame of every vertex has age 0";
    for (int n = 2; n < 6; n++)
        for (int g = 0; g < 8; g++) {
            SCOPED_TRACE("frame " + std::to_string(n) + ", vertex " + std::to_string(g));
            // vertex g of 8 lies at fraction g / 8 of the window 0 to 1
            const double alpha = std::min(1.0, g / 8.0 * 0.2 * (n - 1));
            const uint8_t level = (uint8_t)lround(255 * alpha);
            Spot spot = project(-7.0 + 2 * g, g % 2 + 2.0, -10.0);
            EXPECT_COLOUR(frames[n], spot, (Rgba{level, level, level, 255}), 3);
            // the window of no width shows the vertex at its place, at the full rate
            Spot degenerate = project(-7.0 + 2 * g, g % 2 - 3.0, -10.0);
            const uint8_t middle = (uint8_t)lround(255 * std::min(1.0, 0.2 * (n - 1)));
            EXPECT_COLOUR(frames[n], degenerate, g == 4 ? (Rgba{middle, middle, middle, 255}) : BLACK, 3);
        }
}

// The source picture of particleTex: five pixels wide, so its rows are padded in memory.
Rgba texSource(int x, int y) {
    static const Rgba rows[4][5] = {
        {RED, GREEN, BLUE, WHITE, BLACK},
        {{60, 40, 20, 255}, {60, 60, 40, 255}, BLACK, RED, BLACK},  // means 40 (dim) and 53
        {BLACK, BLACK, GREEN, BLACK, BLUE},
        {WHITE, BLACK, BLACK, BLACK, {200, 100, 50, 255}},
    };
    return rows[y][x];
}

bool texBright(Rgba c) {
    return (c.r + c.g + c.b) / 3 > 50;
}

// Every pixel of the 5 x 4 source, one unit apart around (0, 0, -12): bright ones in their colour,
// the rest and the gaps between them black.
void expectTexPicture(const Picture& frame) {
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++) {
            SCOPED_TRACE("source pixel " + std::to_string(x) + "," + std::to_string(y));
            Spot spot = project(x - 2.5, 2.0 - y, -12.0);
            Rgba c = texSource(x, y);
            EXPECT_COLOUR(frame, spot, texBright(c) ? c : BLACK, 3);
            EXPECT_DARK(frame, (Spot{spot.x + 5, spot.y}));
        }
}

TEST(ParticleTex, AssemblesThePictureInItsOwnColoursAndScattersByRandomOffsets) {
    TempDir dir;
    writeTgaPicture(dir.file("source.tga"), 5, 4, texSource);
    writeTgaPicture(dir.file("source32.tga"), 5, 4, texSource, true);
    writeFlat(dir.file("black.tga"), BLACK);
    writeFlat(dir.file("white.tga"), WHITE);
    std::string script = recording(6) + FIXED_CAMERA;
    // 1: an image section loads the source first and lets its pixels go after the upload
    dir.write("far.spl", "0.01 0.01 1 0 0 0 0 0 -100\n");
    script += sectionInFrame("image", 1, "string source.tga\nspline far.spl\n");
    // 2: flying in (p8 = 1) from offsets up to 29, at the end of the section; 3: scattering with
    // a scatter range of 1, which leaves every offset 0; 4: a black source; 5: 32 bits a pixel;
    // 6: mid-way, flying in
    const std::string at = " 0 0 -12 1 1 ";
    script += "[particleTex]\nstart 0.0401\nend 0.0801\nlayer 1\nparam 1 0.25 30" + at +
              "1\nstring source.tga\nstring white.tga\n";
    script += sectionInFrame("particleTex", 3, "param 1 0.25 1" + at + "0\nstring source.tga\nstring white.tga\n");
    script += sectionInFrame("particleTex", 4, "param 1 0.25 30" + at + "1\nstring black.tga\nstring white.tga\n");
    script += sectionInFrame("particleTex", 5, "param 1 0.25 1" + at + "1\nstring source32.tga\nstring white.tga\n");
    script += sectionInFrame("particleTex", 6, "param 1 0.25 30" + at + "1\nstring source.tga\nstring white.tga\n");
    std::vector<Picture> frames = record(dir, script, 7);
    ASSERT_EQ(frames.size(), 7u);
    for (int i : {2, 3, 5}) {
        SCOPED_TRACE("frame " + std::to_string(i));
        expectTexPicture(frames[i]);
    }
    EXPECT_EQ(litCount(frames[4]), 0);
    // at half way the particles are off their places by half their offsets: the picture is not
    // there yet, but as many particles are
    int inPlace = 0;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++)
            inPlace += texBright(texSource(x, y)) && near(pixelAt(frames[6], project(x - 2.5, 2.0 - y, -12.0)), texSource(x, y), 3);
    EXPECT_LT(inPlace, 4);
    EXPECT_GT(litCount(frames[6]), 0);
}

TEST(Pathway, ReleasesTenASecondAndAlwaysBlendsAdditively) {
    TempDir dir;
    writeFlat(dir.file("white.tga"), WHITE);
    writeFlat(dir.file("grey.tga"), Rgba{60, 60, 60, 255});
    dir.write("path.spl", "-12 0 -10\n12 0 -10\n");
    // for 2 seconds from 0.01: 20 particles, released at 0, 0.1, ... along x = -12 + 12 s. Frame 10
    // (at 0.4) draws with the run time of frame 9, 0.35. A blend line that would hide everything is
    // not used.
    std::string script = recording(10) + FIXED_CAMERA + "[background]\nstart 0\nend 100\nlayer 0\nstring grey.tga\n" +
                         "[pathway]\nstart 0.01\nend 2.01\nlayer 1\nblend ZERO ONE\nparam 10 0.2 0.5 0.25 0\n"
                         "string white.tga\nspline path.spl\n";
    std::vector<Picture> frames = record(dir, script, 11);
    ASSERT_EQ(frames.size(), 11u);
    // frame 0 comes before the section
    const Picture& base = frames[0];
    const Picture& f = frames[10];
    auto plus = [](const uint8_t* rgb, int r, int g) { return Rgba{(uint8_t)(rgb[0] + r), (uint8_t)(rgb[1] + g), rgb[2], 255}; };
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE("particle " + std::to_string(i));
        Spot spot = project(-12.0 + 1.2 * i, 0.0, -10.0);
        if (i < 4) EXPECT_COLOUR(f, spot, plus(pixelAt(base, spot), 128, 64), 2);
        else EXPECT_COLOUR(f, spot, plus(pixelAt(base, spot), 0, 0), 0);
        Spot between = {spot.x + 7, spot.y};
        EXPECT_COLOUR(f, between, plus(pixelAt(base, between), 0, 0), 0);
    }
    // nothing else on the frame
    int changed = 0;
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) changed += !near(f.at(x, y), plus(base.at(x, y), 0, 0), 0);
    EXPECT_NEAR(changed, 4 * 4.8 * 4.8, 4 * 10.0);
}

// Whether a lit pixel lies within `radius` pixels of the spot.
bool litNear(const Picture& frame, Spot spot, int radius) {
    for (int dy = -radius; dy <= radius; dy++)
        for (int dx = -radius; dx <= radius; dx++)
            if (lit(frame.at((int)floor(spot.x) + dx, (int)floor(spot.y) + dy))) return true;
    return false;
}

// Distance in pixels of (x, y) from the segment a-b.
double distanceToSegment(double x, double y, Spot a, Spot b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    double u = ((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy);
    u = u < 0 ? 0 : u > 1 ? 1 : u;
    return hypot(x - a.x - u * dx, y - a.y - u * dy);
}

TEST(Ray, AnchoredEndsAtTheEndPointJitterZeroIsStraightWidthZeroDrawsNothing) {
    TempDir dir;
    // start, end, jitter, width, reshape chance, rays
    dir.write("jitter.spl", "-6 -3 -10 6 3 -10 2 1 0 1\n");
    dir.write("straight.spl", "-6 -3 -10 6 3 -10 0 1 0 1\n");
    dir.write("thin.spl", "-6 -3 -10 6 3 -10 2 0 0 1\n");
    dir.write("none.spl", "-6 -3 -10 6 3 -10 2 1 0 0\n");
    dir.write("white.spl", "1 1 1\n");
    std::string script = recording(4) + FIXED_CAMERA +
                         sectionInFrame("ray", 1, "param 1 5\nspline jitter.spl\nspline white.spl\n") +
                         sectionInFrame("ray", 2, "param 0 5\nspline straight.spl\nspline white.spl\n") +
                         sectionInFrame("ray", 3, "param 1 5\nspline thin.spl\nspline white.spl\n") +
                         sectionInFrame("ray", 4, "param 1 5\nspline none.spl\nspline white.spl\n");
    std::vector<Picture> frames = record(dir, script, 5);
    ASSERT_EQ(frames.size(), 5u);
    const Spot start = project(-6, -3, -10), end = project(6, 3, -10);

    // jittered but anchored: it leaves the straight line and still arrives at the end point
    EXPECT_TRUE(litNear(frames[1], end, 1));
    int off = 0;
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) off += lit(frames[1].at(x, y)) && distanceToSegment(x + 0.5, y + 0.5, start, end) > 4;
    EXPECT_GT(off, 20);

    // without jitter one straight line from the start to the end point, nothing beside it
    int along = 0, beside = 0;
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++)
            if (lit(frames[2].at(x, y))) {
                if (distanceToSegment(x + 0.5, y + 0.5, start, end) <= 1.5) along++;
                else beside++;
            }
    EXPECT_EQ(beside, 0);
    EXPECT_GE(along, 0.95 * (end.x - start.x));
    EXPECT_TRUE(litNear(frames[2], start, 1));
    EXPECT_TRUE(litNear(frames[2], end, 1));

    EXPECT_EQ(litCount(frames[3]), 0) << "width 0";
    EXPECT_EQ(litCount(frames[4]), 0) << "no rays";
}

// The paintex picture: 16 x 8, every pixel a colour of its own.
Rgba paintexPixel(int x, int y) {
    return Rgba{(uint8_t)(40 + 13 * x), (uint8_t)(60 + 24 * y), (uint8_t)(220 - 9 * x - 7 * y), 255};
}

TEST(Paintex, AtHalfItsSpanShowsTheLeftHalfWithTheMiddleColumnOnTheEdge) {
    TempDir dir;
    writeTgaPicture(dir.file("picture.tga"), 16, 8, paintexPixel);
    writeFlat(dir.file("white.tga"), WHITE);
    dir.write("place.spl", "1 1 1 0 0 0 0 0 -12\n");
    // at 32 frames a second every time is exact in binary: the section starts between frames 1
    // and 2 and frame 2 sees a run time of 1/64 of its 1/32
    std::string script = recordingScript(0.07f, 32.0f, WIDTH, HEIGHT) + "gl_panoramic 0\n" + FIXED_CAMERA +
                         "[paintex]\nstart 0.046875\nend 0.078125\nlayer 1\nparam 0.3\nstring picture.tga\n"
                         "string white.tga\nspline place.spl\n";
    std::vector<Picture> frames = record(dir, script, 3);
    ASSERT_EQ(frames.size(), 3u);
    const Picture& f = frames[2];
    // the picture spans x -8 to 8 and y -4 to 4 at depth 12: 10 frame pixels a picture pixel
    for (int y = 0; y < 8; y++) {
        SCOPED_TRACE("row " + std::to_string(y));
        for (int x = 0; x < 16; x++) {
            Spot spot = project(x - 7.5, 3.5 - y, -12.0);
            if (x < 8) {
                EXPECT_COLOUR(f, spot, paintexPixel(x, y), 40);
            } else if (x > 8) {
                EXPECT_DARK(f, spot);
            }
        }
        // particle j sits on the edge at the top of row j, in the colour of column 8
        Spot particle = project(0.0, 4.0 - y, -12.0);
        EXPECT_COLOUR(f, (Spot{particle.x + 1, particle.y + 1}), paintexPixel(8, y), 2);
        EXPECT_DARK(f, (Spot{particle.x + 6, particle.y + 5}));
    }
}

}  // namespace
