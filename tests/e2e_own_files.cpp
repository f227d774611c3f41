// A demo maker's own material on the real engine: models from other tools textured the right way
// up, pictures in every common layout, and the messages of the usual mistakes, with --check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "scene_view.h"
#include "test_support.h"

namespace {

const int W = SceneRun::WIDTH, H = SceneRun::HEIGHT;
const std::string ASSIMP_MODELS = "/usr/share/assimp/models/";
// without a spline the camera looks from the origin down -z with a field of view of 90 degrees
const std::string CAMERA_LINES = "[camera]\nstart 0\nend 100\nlayer 0\n";

void copyInto(const TempDir& dir, const std::string& from, const std::string& to) {
    dir.write(to, readFile(from));
}

// Pixels of [x0, x1) x [y0, y1) within `tolerance` of (r, g, b).
int countNear(const Picture& frame, int x0, int y0, int x1, int y1, int r, int g, int b, int tolerance) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += near(frame.at(x, y), r, g, b, tolerance);
    return n;
}

// The 1-based line of the first line of `script` that starts with `text`.
int lineOf(const std::string& script, const std::string& text) {
    int line = 1;
    for (size_t at = 0; at < script.size(); at = script.find('\n', at) + 1, line++) {
        if (script.compare(at, text.size(), text) == 0) return line;
        if (script.find('\n', at) == std::string::npos) break;
    }
    ADD_FAILURE() << "no line '" << text << "'";
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Models from other tools

// assimp's cube: its coordinates put the "oben" tile (magenta) on the top face and "Vorderseite"
// (orange) on another; seen from above in texture mode the top face shows oben, unless the demo
// keeps the coordinates as read.
TEST(RealModels, A3dsCubeShowsTheTileItsCoordinatesNameOnTop) {
    for (int asRead : {0, 1}) {
        SCOPED_TRACE(asRead ? "texcoords_as_read 1" : "default");
        SceneRun r;
        copyInto(r.dir, ASSIMP_MODELS + "3DS/cube_with_diffuse_texture.3DS", "models/cube.3ds");
        // the model names TEST.PNG: found beside it whatever its case
        copyInto(r.dir, ASSIMP_MODELS + "3DS/test.png", "models/test.png");
        r.write("layers/texture.txt", "{\nmode texture\ncolor 1 1 1 1\n}\n");
        View view;
        // the cube spans x -50..0, y -30.5..19.5, z -82.6..-32.6: the eye straight above its middle
        const float eye[3] = {-25, 100, -57}, target[3] = {-25, -5.54f, -57.62f};
        for (int i = 0; i < 3; i++) view.eye[i] = eye[i], view.target[i] = target[i];
        view.width = W;
        view.height = H;
        r.write("camera.spl", cameraKey(view));
        r.run(1, "[camera]\nstart 0\nend 100\nlayer 0\nspline camera.spl\n" +
                     shaderInFrame(0, "models/cube.3ds", "layers/texture.txt"),
              asRead ? "texcoords_as_read 1\n" : "");
        ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
        ASSERT_EQ(r.frames.size(), 1u);
        const Picture& f = r.frames[0];
        // the middle of the top face, about 38 pixels wide; the tile's label is drawn in black
        const int magenta = countNear(f, W / 2 - 8, H / 2 - 8, W / 2 + 8, H / 2 + 8, 252, 50, 250, 24);
        const int orange = countNear(f, W / 2 - 8, H / 2 - 8, W / 2 + 8, H / 2 + 8, 251, 188, 49, 24);
        if (asRead) {
            EXPECT_GT(orange, 128) << describePixel(f.at(W / 2 - 6, H / 2 - 6));
            EXPECT_EQ(magenta, 0);
        } else {
            EXPECT_GT(magenta, 128) << describePixel(f.at(W / 2 - 6, H / 2 - 6));
            EXPECT_EQ(orange, 0);
        }
    }
}

// assimp's LWO2 plane of 16 quads mapped on a 4 x 4 checker of tiles numbered 1 to 16 from the top
// left: tile 1 is dark grey (100), tile 2 light (200). Seen from the front, the plane's top left
// quad shows tile 1.
TEST(RealModels, AnLwo2PlaneShowsItsFirstTileAtTheTopLeft) {
    for (int asRead : {0, 1}) {
        SCOPED_TRACE(asRead ? "texcoords_as_read 1" : "default");
        SceneRun r;
        copyInto(r.dir, ASSIMP_MODELS + "LWO/LWO2/uvtest.lwo", "models/uvtest.lwo");
        copyInto(r.dir, ASSIMP_MODELS + "LWO/LWO2/uvtest.png", "models/uvtest.png");
        r.write("layers/texture.txt", "{\nmode texture\ncolor 1 1 1 1\n}\n");
        // the plane spans -0.5..0.5 in x and y at z 0; 0.6 in front of the camera it covers
        // x 30..130 and y 10..110 of the 160 x 120 frame, 25 pixels a tile
        r.write("place.spl", placeKey(1, 0, 0, 0, 0, 0, -0.6f));
        r.run(1, CAMERA_LINES + shaderInFrame(0, "models/uvtest.lwo", "layers/texture.txt", {"place.spl"}),
              asRead ? "texcoords_as_read 1\n" : "");
        ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
        ASSERT_EQ(r.frames.size(), 1u);
        const Picture& f = r.frames[0];
        const int first = asRead ? 200 : 100, second = asRead ? 100 : 200;
        // a corner of each tile, clear of its white number
        EXPECT_TRUE(near(f.at(33, 13), first, first, first, 10)) << describePixel(f.at(33, 13));
        EXPECT_TRUE(near(f.at(58, 13), second, second, second, 10)) << describePixel(f.at(58, 13));
        EXPECT_TRUE(near(f.at(33, 38), second, second, second, 10)) << describePixel(f.at(33, 38));
        // tile 16 at the bottom right: dark
        EXPECT_TRUE(near(f.at(108, 88), first, first, first, 10)) << describePixel(f.at(108, 88));
    }
}

// ---------------------------------------------------------------------------------------------
// Picture layouts

namespace {

// Each picture and the 8-bit RGB or RGBA PNG twin it must draw like, written by PIL and
// ImageMagick: 64 x 64 pixels in blocks of 16 of six colours, one of them the transparent one.
const char* const LAYOUT_SCRIPT = R"(
import subprocess
from PIL import Image
colours = [(200, 30, 60), (20, 180, 90), (40, 60, 220), (250, 250, 250), (120, 70, 10), (0, 0, 0)]
greys = [17, 68, 119, 170, 221, 255]
index = lambda x, y: (x // 16 + 2 * (y // 16)) % 6
def picture(mode, value):
    im = Image.new(mode, (64, 64))
    im.putdata([value(index(x, y)) for y in range(64) for x in range(64)])
    return im
grey = picture('L', lambda i: greys[i])
grey.save('grey.png'); grey.save('grey.tga'); grey.save('grey.bmp')
picture('RGB', lambda i: (greys[i],) * 3).save('grey-twin.png')
# ImageMagick 6 flags its TGA files bottom row first but writes the top row first, unless told
subprocess.check_call(['convert', 'grey-twin.png', '-type', 'Grayscale', '-orient', 'TopLeft', 'grey-im.tga'])
picture('LA', lambda i: (greys[i], 0 if i == 5 else 40 * i + 30)).save('grey-alpha.png')
picture('RGBA', lambda i: (greys[i],) * 3 + (0 if i == 5 else 40 * i + 30,)).save('grey-alpha-twin.png')
palette = [c for colour in colours for c in colour]
paletted = picture('P', lambda i: i)
paletted.putpalette(palette + [0] * (768 - len(palette)))
paletted.save('paletted.png'); paletted.save('paletted.bmp'); paletted.save('paletted.tga')
paletted.save('paletted-clear.png', transparency=5)
picture('RGB', lambda i: colours[i]).save('paletted-twin.png')
picture('RGBA', lambda i: colours[i] + (0 if i == 5 else 255,)).save('paletted-clear-twin.png')
picture('RGBA', lambda i: colours[i] + (40 * i + 30,)).save('rgba-twin.png')
subprocess.check_call(['convert', 'paletted-twin.png', 'PNG48:deep.png'])
subprocess.check_call(['convert', 'rgba-twin.png', 'PNG64:deep-alpha.png'])
picture('I;16', lambda i: greys[i] * 257).save('grey16.png')
)";

struct Layout {
    const char* picture;
    const char* twin;
};

const Layout layouts[] = {
    {"grey.png", "grey-twin.png"},           {"grey.tga", "grey-twin.png"},
    {"grey-im.tga", "grey-twin.png"},        {"grey.bmp", "grey-twin.png"},
    {"grey16.png", "grey-twin.png"},         {"grey-alpha.png", "grey-alpha-twin.png"},
    {"paletted.png", "paletted-twin.png"},   {"paletted.bmp", "paletted-twin.png"},
    {"paletted.tga", "paletted-twin.png"},   {"paletted-clear.png", "paletted-clear-twin.png"},
    {"deep.png", "paletted-twin.png"},       {"deep-alpha.png", "rgba-twin.png"},
};

}  // namespace

// Every layout is blended over a red background in its own frame, its twin in the next: the two
// frames must be the same, and the twin's must show its colours.
TEST(PictureLayouts, EachLayoutDrawsTheColoursOfItsRgbTwin) {
    TempDir dir;
    dir.write("make.py", LAYOUT_SCRIPT);
    ASSERT_EQ(runCommand("cd '" + dir.path + "' && /usr/bin/python3 make.py"), 0);
    writeTgaPicture(dir.file("red.tga"), 8, 8, [](int, int) { return Rgba{255, 0, 0, 255}; });
    dir.write("fill.spl", "0.03125 0.03125 1 0 0 0 0 0 0\n");
    std::string sections = "[background]\nstart 0\nend 100\nstring red.tga\n";
    int frame = 1;  // frame 0 shows the background alone
    for (const Layout& l : layouts)
        for (const char* file : {l.picture, l.twin})
            sections += sectionInFrame("image", frame++, std::string("blend SRC_ALPHA ONE_MINUS_SRC_ALPHA\nstring ") +
                                                             file + "\nspline fill.spl\n");
    RunResult run = runDemo(dir.path, recordingScript(frame * 0.04f - 0.02f, 25, 64, 64) + "gl_panoramic 0\n" + sections);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<Picture> frames = readRecordedFrames(dir.path);
    ASSERT_EQ(frames.size(), (size_t)frame);
    for (size_t i = 0; i < sizeof layouts / sizeof layouts[0]; i++) {
        SCOPED_TRACE(layouts[i].picture);
        const Picture& picture = frames[2 * i + 1];
        const Picture& twin = frames[2 * i + 2];
        // the block of the second colour, at the top of the picture, second from the left
        EXPECT_FALSE(near(twin.at(24, 8), 255, 0, 0, 8)) << describePixel(twin.at(24, 8));
        int differ = 0;
        for (int y = 0; y < twin.height; y++)
            for (int x = 0; x < twin.width; x++) differ += !near(picture.at(x, y), twin.at(x, y)[0], twin.at(x, y)[1],
                                                                 twin.at(x, y)[2], 2);
        EXPECT_EQ(differ, 0) << "at (24, 8) " << describePixel(picture.at(24, 8)) << " instead of "
                             << describePixel(twin.at(24, 8));
    }
}

// ---------------------------------------------------------------------------------------------
// Mistakes and their messages

namespace {

struct Mistake {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string sections;
    const char* header;  // the line the message points at
    int exitCode;
    const char* message;  // the whole "Error: ..." line, with LINE for the header's line number
};

std::string withLine(const std::string& text, int line) {
    std::string out = text;
    size_t at = out.find("LINE");
    if (at != std::string::npos) out.replace(at, 4, std::to_string(line));
    return out;
}

const std::string PICTURE = std::string(1, '\0');  // replaced by a real picture below

}  // namespace

TEST(Mistakes, EachIsNamedWithItsFileAndLine) {
    const std::string image = "[image]\nstart 0\nend 1\n";
    const std::string shader = "[objectShader]\nstart 0\nend 1\nlayer 2\nparam 0\nstring models/\n";
    const Mistake mistakes[] = {
        {"a picture named in the wrong case", {{"pic.tga", PICTURE}, {"s.spl", "1 1 1 0 0 0 0 0 0\n"}},
         image + "string Pic.tga\nspline s.spl\n", "[image]", 1,
         "Error: image (0, 0.000000 -> 1.000000): Error loading 'Pic.tga': file not found (there is 'pic.tga', "
         "which differs in case) (file './demo.kvs', line LINE)\n"},
        {"a model named in the wrong case", {{"models/cube.lwo", lwoCube(1)}, {"l.txt", "{\nmode shaded\n}\n"}},
         shader + "string Cube.lwo\nstring l.txt\n", "[objectShader]", 1,
         "Error: objectShader (2, 0.000000 -> 1.000000): model 'models/Cube.lwo' not found (there is "
         "'models/cube.lwo', which differs in case) (file './demo.kvs', line LINE)\n"},
        {"a missing object layer script", {{"models/cube.lwo", lwoCube(1)}},
         shader + "string cube.lwo\nstring none.txt\n", "[objectShader]", 1,
         "Error: objectShader (2, 0.000000 -> 1.000000): object layer script 'none.txt' not found (file "
         "'./demo.kvs', line LINE)\n"},
        {"a missing spline file", {{"pic.tga", PICTURE}}, image + "string pic.tga\nspline none.spl\n", "[image]", 1,
         "Error: image (0, 0.000000 -> 1.000000): spline file 'none.spl' not found (file './demo.kvs', line "
         "LINE)\n"},
        {"a section's own check", {}, image, "[image]", 1,
         "Error: image (0, 0.000000 -> 1.000000): 1 string needed (file './demo.kvs', line LINE)\n"},
        {"a misspelt section type", {}, "[imgae]\nstart 0\nend 1\n", "[imgae]", 1,
         "Error: Unknown section 'imgae' (file './demo.kvs', line LINE)\n"},
        {"a line of blanks in a section", {{"pic.tga", PICTURE}, {"s.spl", "1 1 1 0 0 0 0 0 0\n"}},
         image + " \t  \nstring pic.tga\n\t\nspline s.spl\n", "[image]", 0, nullptr},
    };
    for (const Mistake& m : mistakes) {
        SCOPED_TRACE(m.what);
        TempDir dir;
        for (const auto& file : m.files) {
            if (file.second == PICTURE)
                writeTgaPicture(dir.file(file.first), 4, 4, [](int, int) { return Rgba{9, 99, 199, 255}; });
            else
                dir.write(file.first, file.second);
        }
        const std::string script = recordingScript(0.04f) + m.sections;
        RunResult run = runDemo(dir.path, script);
        EXPECT_EQ(run.exitCode, m.exitCode) << run.err;
        if (m.message) {
            const std::string expected = withLine(m.message, lineOf(script, m.header));
            EXPECT_NE(run.err.find(expected), std::string::npos) << "expected: " << expected << run.err;
            // --check finds the same error, with the same text
            RunResult checked = runOrvanel(dir.path, {"--check"});
            EXPECT_EQ(checked.exitCode, 1) << checked.err;
            EXPECT_NE(checked.err.find(expected), std::string::npos) << "expected: " << expected << checked.err;
        } else {
            EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
        }
    }
}

// Three scripts with one error each, one of them in a section after demo_end: a run stops at the
// first; --check reports all three, then the warning, then its summary, and plays nothing.
TEST(CheckSwitch, ReportsEveryErrorOfTheWholeDemoThenTheWarnings) {
    TempDir dir;
    writeTgaPicture(dir.file("pic.tga"), 4, 4, [](int, int) { return Rgba{9, 99, 199, 255}; });
    dir.write("s.spl", "1 1 1 0 0 0 0 0 0\n");
    dir.write("models/box.3ds", box3ds(1, "LOST.TGA"));
    dir.write("layers/texture.txt", "{\nmode texture\n}\n");
    dir.write("scripts/a.kvs", "; a misspelt type\n[imgae]\nstart 0\nend 1\n");
    dir.write("scripts/b.kvs", "[image]\nstart 0\nend 1\nstring gone.tga\nspline s.spl\n");
    dir.write("scripts/c.kvs", "; long after demo_end\n\n[image]\nstart 15\nend 16\nstring pic.tga\nspline late.spl\n");
    dir.write("scripts/d.kvs", "[camera]\nstart 0\nend 2\n[objectShader]\nstart 0\nend 2\nlayer 2\nparam 0\n"
                               "string models/\nstring box.3ds\nstring layers/texture.txt\n");
    RunResult run = runDemo(dir.path, recordingScript(2.0f));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Error: Unknown section 'imgae' (file './scripts/a.kvs', line 2)\n"), std::string::npos)
        << run.err;

    RunResult checked = runOrvanel(dir.path, {"--check"});
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_EQ(checked.err,
              "Error: Unknown section 'imgae' (file './scripts/a.kvs', line 2)\n"
              "Error: image (0, 0.000000 -> 1.000000): Error loading 'gone.tga': file not found (file "
              "'./scripts/b.kvs', line 1)\n"
              "Error: image (0, 15.000000 -> 16.000000): spline file 'late.spl' not found (file './scripts/c.kvs', "
              "line 3)\n"
              "Warning: Texture 'LOST.TGA' of material 'skin' in 'models/box.3ds' not found\n");
    // demo.kvs and the four scripts; the loading section, the camera, the object and two images
    // the summary names the directory as the command line did
    EXPECT_EQ(checked.out.substr(checked.out.find(": ")), ": 5 scripts, 5 sections checked: 3 errors, 1 warning\n");
    EXPECT_TRUE(recordedFrames(dir.path).empty());

    for (const char* broken : {"scripts/a.kvs", "scripts/b.kvs", "scripts/c.kvs"}) remove(dir.file(broken).c_str());
    checked = runOrvanel(dir.path, {"--check"});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_EQ(checked.err, "Warning: Texture 'LOST.TGA' of material 'skin' in 'models/box.3ds' not found\n");
    EXPECT_EQ(checked.out.substr(checked.out.find(": ")), ": 2 scripts, 3 sections checked: 0 errors, 1 warning\n");
}

// The bundled demo checks clean.
TEST(CheckSwitch, TheBundledDemoHasNoErrorAndNoWarning) {
    RunResult checked = runOrvanel(std::string(ORVANEL_SOURCE_DIR) + "/demo", {"--check"});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_EQ(checked.err, "");
    EXPECT_NE(checked.out.find(": 0 errors, 0 warnings\n"), std::string::npos) << checked.out;
}
