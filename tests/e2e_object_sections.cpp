// The object sections on recorded frames: objectMatrix's copies, objectMorph's midpoint, the tweak
// keys; real models from other exporters; the vertex arrays against the per-polygon reference;
// the heap calls of a frame.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "scene/scene.h"
#include "scene_builders.h"
#include "scene_view.h"
#include "test_support.h"

namespace {

const int W = SceneRun::WIDTH, H = SceneRun::HEIGHT;
const char* CAMERA = "[camera]\nstart 0\nend 100\nlayer 0\n";

// Every 3DS and LWO file of the assimp test models, by their listing.
std::vector<std::string> assimpModels() {
    std::vector<std::string> models;
    // Lists the files of the installed assimp-testmodels package and keeps those ending in .3ds or
    // .lwo in any case, sorted so that model i, its directory m<i>/ and its frames stay in a fixed
    // order between runs; without the package the pipeline prints nothing and the list comes back
    // empty.
    FILE* list = popen("dpkg -L assimp-testmodels 2>/dev/null | grep -iE '\\.(3ds|lwo)$' | sort", "r");
    if (!list) return models;
    char line[1024];
    while (fgets(line, sizeof line, list)) {
        std::string path = line;
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        models.push_back(path);
    }
    pclose(list);
    return models;
}

std::string baseName(const std::string& path) {
    // With no '/' in the path, rfind gives npos, and npos + 1 wraps to 0, so the whole string is
    // returned.
    return path.substr(path.rfind('/') + 1);
}

// Faces that the texture mode draws: in objects with texture coordinates, without a material or
// with a material that names a picture.
bool hasTexturedFaces(const std::string& path) {
    // A model the reader refuses leaves scene null; the loop condition then stops before the first
    // object and the function answers false.
    Scene3ds* scene = sceneRead(path.c_str());
    bool found = false;
    for (int o = 0; scene && o < scene->objectCount && !found; o++) {
        const SceneObject& object = scene->objects[o];
        if (object.uvSetCount == 0) continue;
        for (int f = 0; f < object.faceCount && !found; f++) {
            const Material* m = object.faces[f].material;
            // Only faces with at least three corners count, so points and lines in a textured
            // object do not make the texture frame expected to show anything.
            found = object.faces[f].cornerCount >= 3 && (!m || m->textureRef != 0 || m->textureFile);
        }
    }
    if (scene) sceneFree(scene);
    return found;
}

bool hasFaces(const std::string& path) {
    Scene3ds* scene = sceneRead(path.c_str());
    bool found = false;
    // Once one object has faces, the || stops further faceCount reads, but the loop still walks
    // every object.
    for (int o = 0; scene && o < scene->objectCount; o++) found = found || scene->objects[o].faceCount > 0;
    if (scene) sceneFree(scene);
    return found;
}

}  // namespace

// Two layers of three copies each (ceil 2.5), every copy one step further along x.
TEST(ObjectSections, MatrixDrawsCeilOfItsCountCopiesPerLayerFromTheSamePlacement) {
    // The base key puts the scene at x = -3, z = -8, and the step key moves along x by 2.5: -3 +
    // 2.5 gives the first copy at -0.5, then 2 and 4.5.
    SceneRun r;
    r.write("models/cube.lwo", lwoCube(0.5f));
    r.write("layers/two.txt", "{\nmode color\ncolor 1 0 0 1\n}\n{\nmode wireframe\ncolor 0 1 0 1\nlinewidth 2\n}\n");
    r.write("base.spl", placeKey(1, 0, 0, 0, -3, 0, -8));
    r.write("step.spl", placeKey(1, 0, 0, 0, 2.5f, 0, 0));
    r.run(1, CAMERA + sectionSpan("objectMatrix", 0, 100, 1,
                                  "param 0 2.5 0\nstring models/\nstring cube.lwo\nstring layers/two.txt\n"
                                  "spline base.spl\nspline step.spl\n"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    const Picture& f = r.frames.at(0);
    View view;
    // the step spline places the scene once, then steps each copy: copies at -0.5, 2, 4.5
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE("copy " + std::to_string(k));
        // A fourth copy, if one were drawn, would stand at -0.5 + 2.5 * 3 = 7; k = 3 checks that
        // place.
        Rect face = frontFace(view, 0.5f, -0.5f + 2.5f * k, 0, -8);
        int cx = (int)((face.x0 + face.x1) / 2), cy = (int)((face.y0 + face.y1) / 2);
        if (k == 3) {
            // The box is widened by 2 pixels on each side, so even the fourth copy's wireframe
            // edge would be counted.
            EXPECT_EQ(countPixels(f, (int)face.x0 - 2, (int)face.y0 - 2, (int)face.x1 + 2, (int)face.y1 + 2, isLit), 0)
                << "no fourth copy";
            continue;
        }
        // The face's centre gets only the first layer's red fill; the second layer's green appears
        // only on its outline, checked on the next line at the top edge.
        EXPECT_TRUE(near(f.at(cx, cy), 255, 0, 0)) << describePixel(f.at(cx, cy));
        EXPECT_TRUE(near(f.at(cx, (int)face.y0), 0, 255, 0)) << "the second layer's edge on the first layer's copy";
    }
}

// At 8 frames a second frame 9 draws at run time 1 of 2: every vertex half way, the cube of
// half size 1 grown to 1.5 on its way to 2.
TEST(ObjectSections, MorphHalfwayDrawsTheMidpointOfTheTwoModels) {
    SceneRun r;
    r.write("models/small.lwo", lwoCube(1, 0, 0, -8));
    r.write("models/large.lwo", lwoCube(2, 0, 0, -8));
    r.write("layers/color.txt", "{\nmode color\ncolor 1 1 1 1\n}\n");
    r.run(10, CAMERA + sectionSpan("objectMorph", 0, 2, 1,
                                   "param 0\nstring models/small.lwo\nstring models/large.lwo\n"
                                   "string layers/color.txt\n"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), 10u);
    View view;
    const float halves[2] = {1.0f, 1.5f};  // frames 1 (run time 0) and 9 (run time 1)
    const int frames[2] = {1, 9};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE("frame " + std::to_string(frames[i]));
        // the cube grows about its centre at z = -8
        Rect face = frontFace(view, halves[i], 0, 0, -8);
        int wrong = 0, inside = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                // Only pixels where the result is 1 or -1 are judged; any other value is left out
                // of both counts.
                int w = where(face, x, y);
                bool lit = isLit(r.frames[frames[i]].at(x, y));
                if (w == 1) inside++;
                if ((w == 1 && !lit) || (w == -1 && lit)) wrong++;
            }
        EXPECT_EQ(wrong, 0);
        // Requiring over 200 inside pixels keeps the test from passing on a face too small to hold
        // any pixel.
        EXPECT_GT(inside, 200);
    }
}

// Holding 1 and pressing Q twice raises scaleX by 0.2; D prints the step as a spline key. Then 9
// with A lowers translateZ by 0.5, and R clears every offset.
TEST(ObjectSections, MatrixTweakKeysInOddDebugRunsOnly) {
    // Both debug values run the same keys; only debug 1 may print spline keys, and debug 2 must
    // print none.
    for (int debug : {1, 2}) {
        SCOPED_TRACE("debug " + std::to_string(debug));
        SceneRun r;
        r.write("models/cube.lwo", lwoCube(0.5f));
        r.write("layers/color.txt", "{\nmode color\ncolor 1 1 1 1\n}\n");
        r.write("base.spl", placeKey(1, 0, 0, 0, 0, 0, -8));
        r.write("step.spl", placeKey(1, 0, 0, 0, 1, 0, 0));
        // The caption is set as demo_name and matched exactly by xdotool below, so each run finds
        // its own window.
        std::string caption = "tweak-" + std::to_string(debug);
        std::string script = "sound 0\ndemo_end 0\ngl_width 64\ngl_height 48\ndemo_name " + caption + "\ndebug " +
                             std::to_string(debug) + "\n" + CAMERA +
                             sectionSpan("objectMatrix", 0, 1000, 1,
                                         "param 0 2 0\nstring models/\nstring cube.lwo\nstring layers/color.txt\n"
                                         "spline base.spl\nspline step.spl\n");
        // Each key is held for 0.15 s and followed by a 0.15 s pause.
        auto press = [](const char* key) {
            return std::string("xdotool keydown --window $WIN ") + key + "; sleep 0.15; xdotool keyup --window $WIN " +
                   key + "; sleep 0.15; ";
        };
        // Keeps the digit pressed while the given keys are sent, so they act as a combination with
        // the digit.
        auto holding = [&press](const char* digit, const std::string& keys) {
            return std::string("xdotool keydown --window $WIN ") + digit + "; sleep 0.15; " + keys +
                   "xdotool keyup --window $WIN " + digit + "; sleep 0.15; ";
        };
        // Nothing is sent until the demo prints its main-loop line; tail -1 takes the last window
        // that matches the caption.
        std::string actions = waitForOutput("main demo loop!") + "WIN=$(xdotool search --name '^" + caption +
                              "$' | tail -1); sleep 0.5; " + holding("1", press("q") + press("q")) + press("d") +
                              holding("9", press("a")) + press("d") + press("r") + press("d") + "sleep 0.5; " +
                              "xdotool key --window $WIN Escape";
        RunResult run = runDemo(r.dir.path, script, {"--batch"}, windowDriver(caption, actions));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Every D press prints this header and then one key line of nine values.
        const std::string header = ";ScaleX ScaleY ScaleZ RotateX RotateY RotateZ TranslateX TranslateY TranslateZ\n";
        if (debug == 2) {
            EXPECT_EQ(run.out.find(header), std::string::npos) << run.out;
            continue;
        }
        // Two Q presses under 1 raise scaleX from 1 to 1.2; A under 9 lowers translateZ to -0.5; R
        // sets everything back to scale 1 and zero rotation and translation.
        const std::string keys[3] = {
            "1.200000 1.000000 1.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n",
            "1.200000 1.000000 1.000000 0.000000 0.000000 0.000000 0.000000 0.000000 -0.500000\n",
            "1.000000 1.000000 1.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n",
        };
        size_t at = 0;
        for (const std::string& key : keys) {
            // Each search starts where the last match ended, so the three keys must appear in this
            // order.
            at = run.out.find(header + key, at);
            ASSERT_NE(at, std::string::npos) << "expected " << key << "in " << run.out;
            // Moves past this header alone, so the next search cannot find the same printed key
            // again.
            at += header.size();
        }
        // After the third key, any further header would be a fourth print.
        EXPECT_EQ(run.out.find(header, at), std::string::npos) << "D prints once per press: " << run.out;
    }
}

// Every model of the assimp test set that the readers take, drawn shaded and textured in one
// frame each from a camera that frames it: no error, no sanitizer report, and something drawn.
TEST(ObjectSections, RealModelsDrawShadedAndTexturedWithoutErrors) {
    std::vector<std::string> models = assimpModels();
    // The readers' refusals are skipped below, so this floor on the listing keeps the test from
    // shrinking to nothing.
    ASSERT_GE(models.size(), 40u) << "assimp-testmodels (tools/install-deps.sh)";
    SceneRun r;
    r.write("layers/shaded.txt", "{\nmode shaded\ncolor 1 1 1 1\n}\n");
    r.write("layers/texture.txt", "{\nmode texture\ncolor 1 1 1 1\n}\n");
    std::string sections;
    struct Drawn {
        std::string name;
        bool shaded, textured;
    };
    std::vector<Drawn> drawn;
    int frame = 0;
    for (size_t i = 0; i < models.size(); i++) {
        View view;
        // what the readers refuse is the readers' tests' matter
        if (!viewOfScene(models[i], &view)) continue;
        std::string dir = "m" + std::to_string(i) + "/";
        // Each model gets its own directory, so pictures with the same name from different source
        // directories do not overwrite each other.
        ASSERT_EQ(runCommand("mkdir -p '" + r.dir.file(dir) + "' && cp '" + models[i] + "' '" + r.dir.file(dir) + "'"), 0);
        // the pictures the models name lie beside them in the test set, or not at all
        std::string source = models[i].substr(0, models[i].rfind('/') + 1);
        // The pattern matches jpg, tga and bmp in any case, among others; a model with no pictures
        // beside it makes cp fail, and that result is ignored.
        runCommand("cp '" + source + "'*.[jJtTbB][pPgGmM][gGaApP] '" + r.dir.file(dir) + "' 2>/dev/null");
        std::string camera = "camera" + std::to_string(i) + ".spl";
        r.write(camera, cameraKey(view));
        const char* layers[2] = {"layers/shaded.txt", "layers/texture.txt"};
        // Two frames per model, shaded first and textured second; the checks below read them as
        // frames 2m and 2m + 1.
        for (const char* layer : layers) {
            sections += frameSpanSection("camera", frame, 0, "spline " + camera + "\n") +
                        shaderInFrame(frame, dir + baseName(models[i]), layer);
            frame++;
        }
        // The faces are judged from the original file, read by the scene reader rather than
        // through the demo.
        drawn.push_back({baseName(models[i]), hasFaces(models[i]), hasTexturedFaces(models[i])});
    }
    r.run(frame, sections);
    ASSERT_EQ(r.result.exitCode, 0) << r.result.err;
    ASSERT_EQ(r.frames.size(), (size_t)frame);
    // A sanitizer report does not change the exit code, so stderr is searched for one.
    EXPECT_EQ(r.result.err.find("runtime error"), std::string::npos) << r.result.err;
    EXPECT_EQ(r.result.err.find("Sanitizer"), std::string::npos) << r.result.err;
    int shown = 0;
    for (size_t m = 0; m < drawn.size(); m++) {
        SCOPED_TRACE(drawn[m].name);
        int shaded = countPixels(r.frames[2 * m], 0, 0, W, H, isLit);
        int textured = countPixels(r.frames[2 * m + 1], 0, 0, W, H, isLit);
        // A model without faces may draw nothing; one without textured faces may leave its texture
        // frame empty.
        if (drawn[m].shaded) {
            EXPECT_GT(shaded, 20);
        }
        if (drawn[m].textured) {
            EXPECT_GT(textured, 20);
        }
        // Counts models with faces, so models that draw only points or lines do not count toward
        // the 40 below.
        shown += drawn[m].shaded;
    }
    EXPECT_GE(shown, 40) << "models with faces";
}

namespace {

// The layer scripts of every render mode, over pictures written beside them.
const char* const MODE_LAYERS[][2] = {
    {"vertexes", "{\nmode vertexes\ncolor 1 1 0 1\nlinewidth 3\n}\n"},
    {"wireframe", "{\nmode wireframe\ncolor 0 1 1 1\nlinewidth 2\n}\n"},
    {"color", "{\nmode color\ncolor 1 0.5 0.25 1\n}\n"},
    {"flat", "{\nmode flat\ncolor 1 1 1 1\ncullface back\n}\n"},
    {"shaded", "{\nmode shaded\ncolor 1 0.9 0.8 1\n}\n"},
    {"normals", "{\nmode normals\ncolor 0 1 0 1\n}\n"},
    {"texture", "{\nmode texture\ncolor 1 1 1 1\n}\n"},
    {"environment", "{\nmode environment\ncolor 1 1 1 1\ntexture chrome.tga\n}\n"},
    {"cell", "{\nmode cell\ncolor 1 1 1 1\ntexture ramp.tga\n}\n"},
    {"outline", "{\nmode shaded\ncolor 1 1 1 1\n}\n{\nmode outline\ncolor 1 0 0 1\nlinewidth 3\ncullface back\n}\n"},
    {"bump", "{\nmode bump\ncolor 1 1 1 1\ntexture bumps.tga\n}\n{\nmode texture\ncolor 1 1 1 1\nblend DST_COLOR ZERO\n}\n"},
};

void writeModePictures(const TempDir& dir) {
    // Colours vary across the whole picture, so environment-mapped frames show which texel was
    // sampled.
    writeTgaPicture(dir.file("chrome.tga"), 64, 64, [](int x, int y) {
        return Rgba{(uint8_t)(x * 4), (uint8_t)(y * 4), (uint8_t)(255 - x * 2), 255};
    });
    // An 8 x 1 ramp with red rising in steps of 30 from 40, for the cell mode's lookup.
    writeTgaPicture(dir.file("ramp.tga"), 8, 1, [](int x, int) {
        return Rgba{(uint8_t)(40 + x * 30), (uint8_t)(20 + x * 25), 90, 255};
    });
    // ridges across u: normals tilted left and right
    writeTgaPicture(dir.file("bumps.tga"), 32, 32, [](int x, int) {
        // These texels read as normals: at x = 0, a = 0 gives (128, 128, 255), a normal pointing
        // straight out; as sin(0.8x) swings, red and blue change and the normal tilts left and
        // right.
        float a = sinf(x * 0.8f);
        return Rgba{(uint8_t)(128 + 90 * a), 128, (uint8_t)(128 + 127 * sqrtf(1 - 0.5f * a * a)), 255};
    });
    // The box model below names quad.tga, which is written beside it in models/.
    writeQuadrantPicture(dir.file("models/quad.tga"));
}

}  // namespace

// Every mode on models of quads, many-cornered polygons, several materials, transparency and
// pictures, a moving morph and a matrix: the arrays' frames are the reference path's, byte for byte.
TEST(ObjectSections, VertexArraysDrawTheSameFramesAsThePerPolygonPath) {
    TempDir dir;
    writeModePictures(dir);
    dir.write("models/cube.lwo", lwoCube(1));
    dir.write("models/large.lwo", lwoCube(1.6f, 0.3f, 0, 0));
    dir.write("models/box.3ds", box3ds(1, "quad.tga"));
    dir.write("models/glass.3ds", file3ds(material3dsColour("red", 255, 0, 0, 0) +
                                          material3dsColour("glass", 0, 0, 255, 0.5f) +
                                          square3dsObject("back", 1.5f, -1, "red") +
                                          square3dsObject("front", 1, 1, "glass")));
    // These are read from the installed assimp models; a failed copy stops the test.
    const char* real[] = {"LWO/LWO2/concave_polygon.lwo", "LWO/LWO2/nonplanar_polygon.lwo", "LWO/LWO2/hierarchy.lwo",
                          "LWO/LWO2/UglyVertexColors.lwo", "3DS/cubes_with_alpha.3DS",
                          "3DS/cube_with_diffuse_texture.3DS"};
    std::vector<std::string> models = {"models/cube.lwo", "models/box.3ds", "models/glass.3ds"};
    for (const char* model : real) {
        std::string source = std::string("/usr/share/assimp/models/") + model;
        ASSERT_EQ(runCommand("cp '" + source + "' '" + dir.file("models/") + "'"), 0) << source;
        models.push_back("models/" + baseName(source));
    }
    // The 3DS models' jpg textures are copied beside them; if the copy fails, the models simply
    // draw without pictures.
    runCommand("cp /usr/share/assimp/models/3DS/*.jpg '" + dir.file("models/") + "'");
    for (const auto& mode : MODE_LAYERS) dir.write(std::string("layers/") + mode[0] + ".txt", mode[1]);
    dir.write("light-colour.spl", "0 0 0 1 1 1 1 1 1\n");
    dir.write("light-direction.spl", "0.3 0.5 1\n");
    // Two keys of a rotation that changes over time, with no translation.
    dir.write("turn.spl", placeKey(1, 20, 0, 0, 0, 0, 0) + placeKey(1, 30, 400, 10, 0, 0, 0));

    std::string sections = "[light]\nstart 0\nend 1000\nlayer 1\nparam 0\nspline light-colour.spl\n"
                           "spline light-direction.spl\n";
    int frame = 0;
    for (size_t m = 0; m < models.size(); m++) {
        View view;
        ASSERT_TRUE(viewOfScene(dir.file(models[m]), &view)) << models[m];
        std::string camera = "camera" + std::to_string(m) + ".spl";
        dir.write(camera, cameraKey(view));
        // turning about the model's centre
        const float* c = view.target;
        std::string centre = "centre" + std::to_string(m) + ".spl", turn = "turn" + std::to_string(m) + ".spl";
        dir.write(centre, placeKey(1, 0, 0, 0, c[0], c[1], c[2]));
        dir.write(turn, placeKey(1, 20, 0, 0, -c[0], -c[1], -c[2]) + placeKey(1, 30, 400, 10, -c[0], -c[1], -c[2]));
        for (const auto& mode : MODE_LAYERS) {
            sections += frameSpanSection("camera", frame, 0, "spline " + camera + "\n") +
                        shaderInFrame(frame, models[m], std::string("layers/") + mode[0] + ".txt", {centre, turn});
            frame++;
        }
    }
    // moving positions: the arrays follow the morph in every mode that draws them
    dir.write("camera-near.spl", "0 1 7 0 0 0 0 0 0 60 0.1 100\n");
    for (const auto& mode : MODE_LAYERS) {
        // The morph section runs from frame*0.125 - 0.3125 to frame*0.125 + 0.3125; for frame 99
        // that is 12.0625 to 12.6875.
        float start = frame * 0.125f - 0.0625f;
        sections += frameSpanSection("camera", frame, 0, "spline camera-near.spl\n") +
                    sectionSpan("objectMorph", start - 0.25f, start + 0.375f, 2,
                                std::string("param 0\nstring models/cube.lwo\nstring models/large.lwo\nstring layers/") +
                                    mode[0] + ".txt\nspline turn.spl\n");
        frame++;
    }
    // The matrix scene is at half scale and shifted 2 to the left; each of the ceil 3.5 = 4 copies
    // is rotated and moved 1.2 further along x.
    dir.write("base.spl", placeKey(0.5f, 0, 0, 0, -2, 0, 0));
    dir.write("step.spl", placeKey(1, 10, 15, 0, 1.2f, 0, 0));
    for (const char* mode : {"wireframe", "shaded", "outline"}) {
        sections += frameSpanSection("camera", frame, 0, "spline camera-near.spl\n") +
                    frameSpanSection("objectMatrix", frame, 2,
                                     std::string("param 0 3.5 0\nstring models/\nstring box.3ds\nstring layers/") +
                                         mode + ".txt\nspline base.spl\nspline step.spl\n");
        frame++;
    }
    writeLoadingPictures(dir.path);
    // One demo.kvs holds every frame, so both probe runs below draw the same script.
    dir.write("demo.kvs", SceneRun::settings(frame) + sections + loadingSectionScript());

    auto probe = [&](const char* path) {
        std::string log = dir.file(std::string(path) + ".log");
        // The probe is killed after 600 s, with 5 s more before a hard kill; the recorded video
        // directory is renamed to the path name, so the second run cannot overwrite the first.
        int status = runCommand("SDL_AUDIODRIVER=dummy timeout -k 5 600 '" SCENE_PROBE "' '" + dir.path + "' " + path +
                                " > '" + log + "' 2>&1 && mv '" + dir.file("video") + "' '" + dir.file(path) + "'");
        EXPECT_EQ(status, 0) << readFile(log);
        std::string warnings = readFile(log);
        EXPECT_EQ(warnings.find("runtime error"), std::string::npos) << warnings;
    };
    probe("reference");
    probe("arrays");
    int lit = 0;
    for (int k = 0; k < frame; k++) {
        char name[32];
        // The recorded frames are named by zero-padded 8-digit index.
        snprintf(name, sizeof name, "/%08d.tga", k);
        // The comparison is over whole TGA files, headers included.
        std::string reference = readFile(dir.file("reference") + name), arrays = readFile(dir.file("arrays") + name);
        // A missing reference frame would make an empty arrays file equal to it, so the reference
        // must have data.
        ASSERT_FALSE(reference.empty()) << "frame " << k;
        EXPECT_TRUE(reference == arrays) << "frame " << k << " differs (mode " << MODE_LAYERS[k % 11][0] << ")";
        Picture picture = readTgaPicture(dir.file("reference") + name);
        if (countPixels(picture, 0, 0, W, H, isLit) > 20) lit++;
    }
    // a few modes draw nothing on some models (texture without coordinates), the rest something
    EXPECT_GE(lit, frame * 8 / 10) << "of " << frame;
}

TEST(ObjectSections, EveryModeAndSectionDrawsWithoutHeapCallsInTheEngine) {
    TempDir dir;
    writeLoadingPictures(dir.path);
    writeModePictures(dir);
    dir.write("models/cube.lwo", lwoCube(1));
    dir.write("models/large.lwo", lwoCube(1.6f));
    dir.write("models/box.3ds", box3ds(1, "quad.tga"));
    std::string all;
    // All eleven layer scripts run one after another, so each object draws in every mode at once.
    for (const auto& mode : MODE_LAYERS) all += mode[1];
    dir.write("layers/all.txt", all);
    dir.write("light-colour.spl", "0 0 0 1 1 1 1 1 1\n");
    dir.write("light-direction.spl", "0.3 0.5 1\n");
    // Two camera keys make the view move during the probe's frames.
    dir.write("camera.spl", "0 1 7 0 0 0 0 0 0 60 0.1 100\n0 1 6 0 0 0 0 0 0 60 0.1 100\n");
    dir.write("turn.spl", placeKey(1, 20, 0, 0, 0, 0, 0) + placeKey(1, 30, 400, 10, 0, 0, 0));
    dir.write("step.spl", placeKey(1, 10, 15, 0, 1.2f, 0, 0));
    std::string script =
        "sound 0\ndemo_end 0\ngl_width 160\ngl_height 120\n" + sectionSpan("camera", 0, 100, 0, "spline camera.spl\n") +
        sectionSpan("light", 0, 100, 1, "param 0\nspline light-colour.spl\nspline light-direction.spl\n") +
        objectShaderSection(0, 100, 2, "models/box.3ds", "layers/all.txt", {"turn.spl"}) +
        sectionSpan("objectMorph", 0, 100, 3,
                    "param 0\nstring models/cube.lwo\nstring models/large.lwo\nstring layers/all.txt\nspline turn.spl\n") +
        sectionSpan("objectMatrix", 0, 100, 4,
                    "param 0 3 0\nstring models/\nstring cube.lwo\nstring layers/all.txt\nspline turn.spl\n"
                    "spline step.spl\n");
    dir.write("demo.kvs", script + loadingSectionScript());
    std::string log = dir.file("probe.log");
    // ALLOC_PROBE renders 20 frames and reports the heap calls made while drawing them.
    int status = runCommand("SDL_AUDIODRIVER=dummy timeout -k 5 300 '" ALLOC_PROBE "' '" + dir.path + "' 20 > '" +
                            log + "' 2>&1");
    std::string out = readFile(log);
    EXPECT_EQ(status, 0) << out;
    // A single malloc, calloc, realloc, free or new in those 20 frames changes the report line and
    // fails the match.
    EXPECT_NE(out.find("frames 20: malloc 0 calloc 0 realloc 0 free 0 new 0\n"), std::string::npos) << out;
}
