// The render modes on recorded frames, checked against pictures computed here from the camera's
// projection, the models' geometry and the lighting equation.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "scene_builders.h"
#include "scene_view.h"
#include "test_support.h"

namespace {

const int W = SceneRun::WIDTH, H = SceneRun::HEIGHT;

const char* CAMERA = "[camera]\nstart 0\nend 100\nlayer 0\n";

// A light section on layer 1 in frame k: index, ambient-diffuse-specular key, direction key.
std::string lightInFrame(SceneRun& r, int k, int index, const std::string& colours, const std::string& direction) {
    std::string name = "light" + std::to_string(k);
    r.write(name + "-colour.spl", colours + "\n");
    r.write(name + "-direction.spl", direction + "\n");
    return frameSpanSection("light", k, 1,
                            "param " + std::to_string(index) + "\nspline " + name + "-colour.spl\nspline " + name +
                                "-direction.spl\n");
}

// Channel value of a lit colour (0 to 1) as the frame stores it.
int level(float value) {
    return (int)lroundf((value > 1 ? 1 : value) * 255.0f);
}

// Mean of one channel over the pixels of [x0, x1) x [y0, y1).
float meanChannel(const Picture& frame, int x0, int y0, int x1, int y1, int channel) {
    float sum = 0;
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++, n++) sum += frame.at(x, y)[channel];
    return n ? sum / n : 0;
}

}  // namespace

// The camera section without a spline and without debug looks from the origin down -z, 90 degrees.
TEST(SceneModes, ColorFillsTheCubesProjectedSilhouette) {
    SceneRun r;
    r.write("models/cube.lwo", lwoCube(1, 0, 0, -4));
    r.write("layers/orange.txt", "{\nmode color\ncolor 1 0.5 0.25 1\n}\n");
    r.run(1, CAMERA + objectShaderSection(0, 100, 1, "models/cube.lwo", "layers/orange.txt"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), 1u);
    View view;
    Rect face = frontFace(view, 1, 0, 0, -4);
    int inside = 0, wrong = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            int w = where(face, x, y);
            const uint8_t* p = r.frames[0].at(x, y);
            if (w == 1) {
                inside++;
                if (!near(p, 255, 128, 64, 1)) wrong++;
            } else if (w == -1 && !isBlack(p)) {
                wrong++;
            }
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inside, 1000);
}

TEST(SceneModes, ColorWithoutAColorLineIsBlackWithAlphaZero) {
    SceneRun r;
    r.write("models/cube.lwo", lwoCube(1, 0, 0, -4));
    writeTgaPicture(r.dir.file("white.tga"), 8, 8, [](int, int) { return Rgba{255, 255, 255, 255}; });
    r.write("layers/plain.txt", "{\nmode color\n}\n");
    r.write("layers/blended.txt", "{\nmode color\nblend SRC_ALPHA ONE_MINUS_SRC_ALPHA\n}\n");
    r.run(2, "[background]\nstart 0\nend 100\nstring white.tga\n" + std::string(CAMERA) +
                 shaderInFrame(0, "models/cube.lwo", "layers/plain.txt") +
                 shaderInFrame(1, "models/cube.lwo", "layers/blended.txt"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_PRED1(isBlack, r.frames[0].at(80, 60)) << describePixel(r.frames[0].at(80, 60));
    EXPECT_TRUE(near(r.frames[0].at(20, 20), 255, 255, 255)) << "the background stays";
    // blended by its own alpha, the black pass leaves no trace
    EXPECT_TRUE(near(r.frames[1].at(80, 60), 255, 255, 255)) << describePixel(r.frames[1].at(80, 60));
}

// The cube has ambient 1 (lit by the GL's global ambient of 0.2) and diffuse 0.5; its vertex
// normals are the means of three face normals, (+-1, +-1, +-1) / 3.
TEST(SceneModes, FlatAndShadedFollowTheLightAndTheLightIsOffAfterItsSection) {
    SceneRun r;
    r.write("models/cube.lwo", lwoCube(1, 0, 0, -4));
    r.write("layers/flat.txt", "{\nmode flat\ncolor 1 1 1 1\n}\n");
    r.write("layers/shaded.txt", "{\nmode shaded\ncolor 1 1 1 1\n}\n");
    r.write("layers/dark.txt", "{\nmode flat\ncolor 0 0 0 1\n}\n");
    const std::string white = "0 0 0 1 1 1 0 0 0";
    std::string sections = CAMERA;
    sections += lightInFrame(r, 0, 0, white, "0 0 1") + shaderInFrame(0, "models/cube.lwo", "layers/flat.txt");
    sections += lightInFrame(r, 1, 0, white, "0 0 1") + shaderInFrame(1, "models/cube.lwo", "layers/shaded.txt");
    sections += lightInFrame(r, 2, 0, white, "1 0 0") + shaderInFrame(2, "models/cube.lwo", "layers/flat.txt");
    sections += lightInFrame(r, 3, 0, white, "1 0 0") + shaderInFrame(3, "models/cube.lwo", "layers/shaded.txt");
    // light 1 lights what light 0 (black here) does not, until its section ends
    sections += lightInFrame(r, 4, 1, white, "0 0 1") + shaderInFrame(4, "models/cube.lwo", "layers/dark.txt");
    sections += shaderInFrame(5, "models/cube.lwo", "layers/dark.txt");
    r.run(6, sections);
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), 6u);
    View view;
    Rect face = frontFace(view, 1, 0, 0, -4);
    const float ambient = 0.2f, diffuse = 0.5f;
    struct Expect {
        int frame;
        float left, right;  // lit value at the face's left and right edges
    } expects[] = {
        {0, ambient + diffuse, ambient + diffuse},              // flat, facing the light
        {1, ambient + diffuse / 3, ambient + diffuse / 3},      // shaded: every corner normal has z 1/3
        {2, ambient, ambient},                                  // flat, the light along the face
        {3, ambient, ambient + diffuse / 3},                    // shaded: right corners lean to +x
        {4, ambient + diffuse, ambient + diffuse},              // light 1 on
        {5, ambient, ambient},                                  // light 1 off
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE("frame " + std::to_string(e.frame));
        const Picture& frame = r.frames[e.frame];
        for (int x = (int)face.x0 + 2; x < (int)face.x1 - 2; x += 4) {
            float t = (x + 0.5f - face.x0) / (face.x1 - face.x0);
            int expected = level(e.left + (e.right - e.left) * t);
            const uint8_t* p = frame.at(x, 60);
            EXPECT_TRUE(near(p, expected, expected, expected, 2)) << "x " << x << ": " << describePixel(p)
                                                                  << ", expected " << expected;
        }
    }
}

TEST(SceneModes, WireframeAndVertexesDrawEdgesAndPointsOfTheSetWidthWithoutDiagonals) {
    SceneRun r;
    r.write("models/cube.lwo", lwoCube(1, 0, 0, -4));
    r.write("layers/wire.txt", "{\nmode wireframe\ncolor 1 1 1 1\nlinewidth 4\n}\n");
    r.write("layers/points.txt", "{\nmode vertexes\ncolor 1 1 1 1\nlinewidth 4\n}\n");
    r.run(2, CAMERA + shaderInFrame(0, "models/cube.lwo", "layers/wire.txt") +
                 shaderInFrame(1, "models/cube.lwo", "layers/points.txt"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), 2u);
    // the front square projects to x 60..100, y 40..80, the back square to 68..92, 48..72: all
    // on pixel corners, so that a line of width 4 covers exactly 4 pixels across
    View view;
    Rect front = frontFace(view, 1, 0, 0, -4), back = frontFace(view, 1, 0, 0, -6);
    ASSERT_FLOAT_EQ(front.x0, 60);
    ASSERT_FLOAT_EQ(back.y0, 48);
    const Picture& wire = r.frames[0];
    EXPECT_EQ(countPixels(wire, 80, 34, 81, 46, isLit), 4) << "front top edge";
    EXPECT_EQ(countPixels(wire, 80, 46, 81, 54, isLit), 4) << "back top edge";
    EXPECT_EQ(countPixels(wire, 54, 60, 66, 61, isLit), 4) << "front left edge";
    EXPECT_EQ(countPixels(wire, 105, 60, 115, 61, isLit), 0) << "nothing beyond the cube";
    // the quads' diagonals run through the centre; only the connecting edges lie on the diagonals,
    // and those stop at the back square
    EXPECT_EQ(countPixels(wire, 72, 52, 89, 69, isLit), 0) << "no diagonal inside the back square";
    const Picture& points = r.frames[1];
    const int corners[][2] = {{60, 40}, {100, 40}, {100, 80}, {60, 80}, {68, 48}, {92, 48}, {92, 72}, {68, 72}};
    for (const auto& c : corners) {
        SCOPED_TRACE("corner " + std::to_string(c[0]) + ", " + std::to_string(c[1]));
        EXPECT_EQ(countPixels(points, c[0] - 4, c[1] - 4, c[0] + 4, c[1] + 4, isLit), 16);
    }
    EXPECT_EQ(countPixels(points, 0, 0, W, H, isLit), 8 * 16) << "points only at the vertices";
}

TEST(SceneModes, NormalsDrawOneLineOfTenUnitsPerFace) {
    SceneRun r;
    r.write("models/cube.lwo", lwoCube(5, 0, 0, -40));
    r.write("layers/normals.txt", "{\nmode normals\ncolor 1 1 1 1\n}\n");
    r.run(1, CAMERA + shaderInFrame(0, "models/cube.lwo", "layers/normals.txt"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), 1u);
    const Picture& frame = r.frames[0];
    View view;
    // the side faces' lines run out from their centres to 10 units beyond, across the screen
    const float ends[4][2][3] = {{{5, 0, -40}, {15, 0, -40}}, {{-5, 0, -40}, {-15, 0, -40}},
                                 {{0, 5, -40}, {0, 15, -40}}, {{0, -5, -40}, {0, -15, -40}}};
    int onLines = 0;
    for (const auto& line : ends) {
        float x0, y0, x1, y1;
        projectPoint(view, line[0], &x0, &y0);
        projectPoint(view, line[1], &x1, &y1);
        const bool across = fabsf(x1 - x0) > fabsf(y1 - y0);
        const int from = (int)fminf(across ? x0 : y0, across ? x1 : y1), to = (int)fmaxf(across ? x0 : y0, across ? x1 : y1);
        const int at = (int)(across ? y0 : x0);
        // the inner part of the line is lit in the row or column it runs along, and nothing past its end
        int lit = across ? countPixels(frame, from + 1, at - 1, to, at + 1, isLit)
                         : countPixels(frame, at - 1, from + 1, at + 1, to, isLit);
        EXPECT_GE(lit, to - from - 1) << "line from " << x0 << ", " << y0;
        int beyond = across ? countPixels(frame, to + 2, at - 1, to + 10, at + 1, isLit) +
                                  countPixels(frame, from - 10, at - 1, from - 1, at + 1, isLit)
                            : countPixels(frame, at - 1, to + 2, at + 1, to + 10, isLit) +
                                  countPixels(frame, at - 1, from - 10, at + 1, from - 1, isLit);
        EXPECT_EQ(beyond, 0) << "the line ends at its two points";
        onLines += lit;
    }
    // nothing else: the front and back normals point along the view and cover the centre only
    EXPECT_LE(countPixels(frame, 0, 0, W, H, isLit), onLines + 4);
}

TEST(SceneModes, TextureShowsTheMaterialsPictureFromAFileAnArchiveOrNothing) {
    SceneRun r;
    // upper-case names in the model, as 3DS exporters write them; the files are in lower case
    r.write("models/box.3ds", box3ds(1, "QUAD.TGA"));
    writeQuadrantPicture(r.dir.file("models/quad.tga"));
    r.write("models/lost.3ds", box3ds(1, "LOST.TGA"));
    TempDir stage;
    stage.write("packed/box.3ds", box3ds(1, "Quad.tga"));
    writeQuadrantPicture(stage.file("packed/quad.tga"));
    ASSERT_EQ(runCommand("cd '" + stage.path + "' && zip -q -X -r '" + r.dir.file("data.dat") + "' packed"), 0);
    r.write("layers/texture.txt", "{\nmode texture\ncolor 0 1 1 1\n}\n");
    r.write("place.spl", placeKey(1, 0, 0, 0, 0, 0, -4));
    r.run(3, CAMERA + shaderInFrame(0, "models/box.3ds", "layers/texture.txt", {"place.spl"}) +
                 shaderInFrame(1, "data/packed/box.3ds", "layers/texture.txt", {"place.spl"}) +
                 shaderInFrame(2, "models/lost.3ds", "layers/texture.txt", {"place.spl"}));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_NE(r.result.err.find("Warning: second 0.00, message 'Texture 'LOST.TGA' of material 'skin' in "
                                "'models/lost.3ds' not found'"),
              std::string::npos)
        << r.result.err;
    // the front side spans 60..100 x 40..80 with the picture upright
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const Picture& f = r.frames[k];
        EXPECT_TRUE(near(f.at(70, 50), 255, 0, 0, 8)) << describePixel(f.at(70, 50));
        EXPECT_TRUE(near(f.at(90, 50), 0, 255, 0, 8)) << describePixel(f.at(90, 50));
        EXPECT_TRUE(near(f.at(70, 70), 0, 0, 255, 8)) << describePixel(f.at(70, 70));
        EXPECT_TRUE(near(f.at(90, 70), 255, 255, 0, 8)) << describePixel(f.at(90, 70));
    }
    // without its picture the side is drawn untextured, in the layer colour
    EXPECT_TRUE(near(r.frames[2].at(70, 50), 0, 255, 255)) << describePixel(r.frames[2].at(70, 50));
    EXPECT_TRUE(near(r.frames[2].at(90, 70), 0, 255, 255)) << describePixel(r.frames[2].at(90, 70));
}

// Seen straight on, the middle of a face facing the viewer takes the map's middle.
TEST(SceneModes, EnvironmentAndCellShowTheirMaps) {
    SceneRun r;
    r.write("models/box.3ds", box3ds(1));
    writeTgaPicture(r.dir.file("chrome.tga"), 32, 32, [](int x, int y) {
        bool middle = x >= 8 && x < 24 && y >= 8 && y < 24;
        return middle ? Rgba{0, 255, 0, 255} : Rgba{255, 0, 0, 255};
    });
    const Rgba ramp[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    writeTgaPicture(r.dir.file("ramp.tga"), 4, 1, [&](int x, int) { return ramp[x]; });
    r.write("layers/chrome.txt", "{\nmode environment\ncolor 1 1 1 1\ntexture chrome.tga\n}\n");
    // the ramp named before the mode: it is still uploaded as a one-dimensional texture
    r.write("layers/cell.txt", "{\ntexture ramp.tga\ncolor 1 1 1 1\nmode cell\n}\n");
    r.write("layers/bare.txt", "{\nmode environment\ncolor 1 1 1 1\n}\n");
    r.write("place.spl", placeKey(1, 0, 0, 0, 0, 0, -4));
    r.run(3, CAMERA + shaderInFrame(0, "models/box.3ds", "layers/chrome.txt", {"place.spl"}) +
                 shaderInFrame(1, "models/box.3ds", "layers/cell.txt", {"place.spl"}) +
                 shaderInFrame(2, "models/box.3ds", "layers/bare.txt", {"place.spl"}));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_TRUE(near(r.frames[0].at(80, 60), 0, 255, 0, 8)) << describePixel(r.frames[0].at(80, 60));
    EXPECT_TRUE(near(r.frames[1].at(80, 60), 0, 255, 0, 8)) << describePixel(r.frames[1].at(80, 60));
    EXPECT_EQ(countPixels(r.frames[2], 0, 0, W, H, isLit), 0) << "environment without a texture draws nothing";
}

TEST(SceneModes, OutlineDrawsASilhouetteOfTheSetWidthAroundAFilledPass) {
    SceneRun r;
    r.write("models/cube.lwo", lwoCube(1, 0, 0, -4));
    r.write("layers/toon.txt", "{\nmode color\ncolor 1 1 1 1\n}\n{\nmode outline\ncolor 1 0 0 1\nlinewidth 4\n}\n");
    r.run(1, CAMERA + shaderInFrame(0, "models/cube.lwo", "layers/toon.txt"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    const Picture& f = r.frames.at(0);
    // the silhouette 60..100 x 40..80; the line is 4 wide, centred on it
    auto red = [](const uint8_t* p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; };
    for (int x = 64; x < 97; x += 8) {
        SCOPED_TRACE("column " + std::to_string(x));
        EXPECT_TRUE(red(f.at(x, 38)) && red(f.at(x, 39))) << "outside half of the top line";
        EXPECT_TRUE(red(f.at(x, 80)) && red(f.at(x, 81))) << "outside half of the bottom line";
        EXPECT_PRED1(isBlack, f.at(x, 37));
        EXPECT_PRED1(isBlack, f.at(x, 82));
        EXPECT_TRUE(near(f.at(x, 43), 255, 255, 255)) << "the filled pass inside";
        EXPECT_TRUE(near(f.at(x, 76), 255, 255, 255));
    }
    for (int y = 44; y < 77; y += 8) {
        SCOPED_TRACE("row " + std::to_string(y));
        EXPECT_TRUE(red(f.at(58, y)) && red(f.at(59, y))) << "left line";
        EXPECT_TRUE(red(f.at(100, y)) && red(f.at(101, y))) << "right line";
        EXPECT_PRED1(isBlack, f.at(57, y));
        EXPECT_TRUE(near(f.at(80, y), 255, 255, 255)) << "no line crosses the face";
    }
}

// A flat normal map: the brightness is the cosine between a side's normal and the direction
// to the viewer, so the side turned 30 degrees away is brighter than the one turned 60.
TEST(SceneModes, BumpLightingIsBrighterOnTheSideFacingTheViewer) {
    SceneRun r;
    r.write("models/box.3ds", box3ds(1));
    writeTgaPicture(r.dir.file("flat.tga"), 16, 16, [](int, int) { return Rgba{128, 128, 255, 255}; });
    r.write("layers/bump.txt", "{\nmode bump\ncolor 1 1 1 1\ntexture flat.tga\n}\n");
    r.write("turn.spl", placeKey(1, 0, 30, 0, 0, 0, 0));
    r.write("away.spl", placeKey(1, 0, 0, 0, 0, 0, -5));
    r.run(1, CAMERA + shaderInFrame(0, "models/box.3ds", "layers/bump.txt", {"away.spl", "turn.spl"}));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    const Picture& f = r.frames.at(0);
    // side centres: +z turned to (0.5, 0, 0.87), -x to (-0.87, 0, 0.5), box centre at z = -5
    View view;
    const float s = sinf((float)M_PI / 6), c = cosf((float)M_PI / 6);
    const float front[3] = {s, 0, c - 5}, left[3] = {-c, 0, s - 5};
    float fx, fy, lx, ly;
    projectPoint(view, front, &fx, &fy);
    projectPoint(view, left, &lx, &ly);
    float bright = meanChannel(f, (int)fx - 2, (int)fy - 2, (int)fx + 3, (int)fy + 3, 1);
    float dim = meanChannel(f, (int)lx - 2, (int)ly - 2, (int)lx + 3, (int)ly + 3, 1);
    EXPECT_GT(bright, dim + 40) << bright << " against " << dim;
    // cos 30 and cos 60, within the quantisation of the maps
    EXPECT_NEAR(bright, 0.866f * 255, 20);
    EXPECT_NEAR(dim, 0.5f * 255, 20);
}

// Glass (blue, transparency 0.5) before a red square: the lit glass blends half and half.
TEST(SceneModes, TransparentFacesBlendByTheirMaterialTransparency) {
    SceneRun r;
    std::string file = file3ds(material3dsColour("red", 255, 0, 0, 0) + material3dsColour("glass", 0, 0, 255, 0.5f) +
                               square3dsObject("back", 1.5f, -5, "red") + square3dsObject("front", 1, -3, "glass"));
    r.write("models/glass.3ds", file);
    r.write("layers/flat.txt", "{\nmode flat\ncolor 1 1 1 1\n}\n");
    r.run(1, CAMERA + lightInFrame(r, 0, 0, "0 0 0 1 1 1 0 0 0", "0 0 1") +
                 shaderInFrame(0, "models/glass.3ds", "layers/flat.txt"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    const Picture& f = r.frames.at(0);
    // the back square spans 80 +- 18 pixels, the glass 80 +- 20
    EXPECT_TRUE(near(f.at(80, 60), 128, 0, 128, 2)) << "glass over red: " << describePixel(f.at(80, 60));
    EXPECT_TRUE(near(f.at(61, 60), 0, 0, 128, 2)) << "glass over black: " << describePixel(f.at(61, 60));
    EXPECT_PRED1(isBlack, f.at(58, 60));
}

// The camera spline: eye, angles, target, lens and clip from channels 0 to 11; the roll from
// channel 12 only in a key of exactly 13 channels.
TEST(SceneModes, CameraSplineKeysOfTwelveAndThirteenChannels) {
    SceneRun r;
    r.write("models/cube.lwo", lwoCube(0.5f, 1.5f, 0, -4));
    r.write("layers/color.txt", "{\nmode color\ncolor 1 1 1 1\n}\n");
    View view;
    view.eye[2] = 2;
    view.target[2] = -10;
    view.fov = 60;
    view.roll = 90;
    std::string sections;
    // a key of any other count is refused at load
    const int channels[2] = {12, 13};
    for (int k = 0; k < 2; k++) {
        std::string name = "camera" + std::to_string(channels[k]) + ".spl";
        r.write(name, cameraKey(view, channels[k]));
        sections += frameSpanSection("camera", k, 0, "spline " + name + "\n") +
                    shaderInFrame(k, "models/cube.lwo", "layers/color.txt");
    }
    r.run(2, sections);
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), 2u);
    const float centre[3] = {1.5f, 0, -3.5f};
    View rolled = view, unrolled = view;
    unrolled.roll = 0;
    float rx, ry, ux, uy;
    projectPoint(rolled, centre, &rx, &ry);
    projectPoint(unrolled, centre, &ux, &uy);
    ASSERT_GT(fabsf(rx - ux) + fabsf(ry - uy), 20) << "the roll moves the cube on the screen";
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(std::to_string(channels[k]) + " channels");
        bool roll = channels[k] == 13;
        const Picture& f = r.frames[k];
        EXPECT_FALSE(isBlack(f.at(roll ? (int)rx : (int)ux, roll ? (int)ry : (int)uy)));
        EXPECT_PRED1(isBlack, f.at(roll ? (int)ux : (int)rx, roll ? (int)uy : (int)ry));
        // the lens from channel 9: the silhouette is as wide as 60 degrees make it, across the
        // screen without the roll and up it with
        float low = 1e9f, high = -1e9f;
        for (int i = 0; i < 8; i++) {
            const float corner[3] = {i & 1 ? 2.0f : 1.0f, i & 2 ? 0.5f : -0.5f, i & 4 ? -3.5f : -4.5f};
            float x, y;
            projectPoint(roll ? rolled : unrolled, corner, &x, &y);
            low = fminf(low, roll ? y : x);
            high = fmaxf(high, roll ? y : x);
        }
        int extent = roll ? countPixels(f, (int)rx, 0, (int)rx + 1, H, isLit)
                          : countPixels(f, 0, (int)uy, W, (int)uy + 1, isLit);
        EXPECT_NEAR(extent, high - low, 1.0f);
    }
}

// In debug runs with the timing panel on, the camera and the light draw the axes of the frame they
// set up: red along x, green along y (blue along z points at the viewer here). Without debug, none.
TEST(SceneModes, CameraAndLightDrawTheirAxesInDebugRunsWithTheTimingPanel) {
    for (int debug : {1, 0}) {
        SCOPED_TRACE("debug " + std::to_string(debug));
        SceneRun r;
        View view;
        view.eye[2] = 5;
        view.target[2] = 0;
        view.fov = 60;
        r.write("camera.spl", cameraKey(view));
        r.write("colour.spl", "0 0 0 1 1 1 0 0 0\n");
        r.write("direction.spl", "0 0 1\n");
        std::string caption = "axes-" + std::to_string(debug);
        std::string script = SceneRun::settings(4) + "timing 1\ndemo_name " + caption + "\ndebug " +
                             std::to_string(debug) + "\n" +
                             sectionSpan("camera", 0, 100, 0, "spline camera.spl\n") +
                             sectionSpan("light", 0, 100, 1, "param 2\nspline colour.spl\nspline direction.spl\n");
        // a debug run holds at its end instead of quitting
        // (SDL may have replaced the window the driver found first: look it up again)
        std::string driver = debug ? windowDriver(caption, waitForFile(r.dir.path + "/video/00000005.tga") +
                                                                "WIN=$(xdotool search --name '^" + caption +
                                                                "$' | tail -1); xdotool key --window $WIN Escape")
                                   : "";
        RunResult run = runDemo(r.dir.path, script, {"--batch"}, driver);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<Picture> frames = readRecordedFrames(r.dir.path);
        ASSERT_GE(frames.size(), 4u);
        const Picture& f = frames[3];
        const float origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
        float ox, oy, xx, xy, yx, yy;
        projectPoint(view, origin, &ox, &oy);
        projectPoint(view, x, &xx, &xy);
        projectPoint(view, y, &yx, &yy);
        auto red = [](const uint8_t* p) { return p[0] > 200 && p[1] < 80 && p[2] < 80; };
        auto green = [](const uint8_t* p) { return p[1] > 200 && p[0] < 80 && p[2] < 80; };
        const uint8_t* alongX = f.at((int)((ox + xx) / 2), (int)oy);
        const uint8_t* alongY = f.at((int)ox, (int)((oy + yy) / 2));
        EXPECT_EQ(red(alongX), debug == 1) << describePixel(alongX);
        EXPECT_EQ(green(alongY), debug == 1) << describePixel(alongY);
    }
}
