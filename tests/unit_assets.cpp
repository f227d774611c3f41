// The bundled demo's assets: the generators in tools/ remake the committed files byte for byte,
// and the engine's own readers take every picture, spline and the music as the demo will use them.
#include <SDL/SDL.h>
#include <dirent.h>
#include <math.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/section.h"
#include "kernel/engine.h"
#include "platform/file.h"
#include "platform/sound.h"
#include "resources/font.h"
#include "resources/spline.h"
#include "scene/scene.h"
#include "test_support.h"

namespace {

std::string repositoryRoot() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/"));
}

std::string demoDir() { return repositoryRoot() + "/demo"; }

// Every regular file under `dir`, as paths relative to it, sorted.
void listFiles(const std::string& dir, const std::string& prefix, std::vector<std::string>* out) {
    DIR* listing = opendir(dir.c_str());
    if (!listing) return;
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string full = dir + "/" + name;
        struct stat info;
        if (stat(full.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode))
            listFiles(full, prefix + name + "/", out);
        else if (S_ISREG(info.st_mode))
            out->push_back(prefix + name);
    }
    closedir(listing);
    std::sort(out->begin(), out->end());
}

bool hasSuffix(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Reads a file through the engine's file layer (real file or archive member).
std::string readThroughFileLayer(const char* path) {
    FileHandle* file = fileOpen(path, "rb");
    if (!file) return "";
    std::string data;
    char buffer[65536];
    size_t got;
    while ((got = fileRead(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, got);
    fileClose(file);
    return data;
}

class DemoAssetsTest : public ::testing::Test {
protected:
    void SetUp() override { engine.batch = 1; }
};

}  // namespace

TEST(AssetGenerators, RemakeTheCommittedFilesByteForByte) {
    ASSERT_EQ(runCommand("/usr/bin/python3 -c 'import numpy, PIL' 2>/dev/null"), 0)
        << "the generators need Debian's python3-numpy and python3-pil (tools/install-deps.sh)";
    TempDir out;
    std::string command =
        "/usr/bin/python3 '" + repositoryRoot() + "/tools/demo-assets/make-demo-assets.py' --out '" + out.path + "'";
    ASSERT_EQ(runCommand(command), 0) << command;

    std::vector<std::string> made;
    listFiles(out.path, "", &made);
    for (const char* expected : {"data.dat", "data/fonts/font.tga", "data/music/tune.ogg",
                                 "data/loading/background.tga", "data/loading/overlay.tga"})
        EXPECT_NE(std::find(made.begin(), made.end(), expected), made.end()) << expected << " not made";
    for (const std::string& name : made) {
        std::string fresh = readFile(out.file(name));
        std::string committed = readFile(demoDir() + "/" + name);
        EXPECT_TRUE(fresh == committed) << name << ": made " << fresh.size() << " bytes, committed "
                                        << committed.size() << " bytes differ (run tools/demo-assets/make-demo-assets.py)";
    }

    // no committed media without a generator (scripts are written by hand)
    std::vector<std::string> committed;
    listFiles(demoDir() + "/data", "data/", &committed);
    committed.push_back("data.dat");
    for (const std::string& name : committed) {
        if (hasSuffix(name, ".kvs")) continue;
        EXPECT_NE(std::find(made.begin(), made.end(), name), made.end()) << name << " is made by no generator";
    }
}

TEST_F(DemoAssetsTest, PicturesDecodeAtTheirSizeAndDepthFromFilesAndArchive) {
    struct Case {
        const char* path;
        int width, height, bytesPerPixel;
        bool inArchive;
    } cases[] = {
        {"data/fonts/font.tga", 256, 256, 4, false},
        {"data/loading/background.tga", 256, 256, 3, false},
        {"data/loading/overlay.tga", 256, 256, 3, false},
        {"data/images/sky.jpg", 640, 480, 3, false},
        {"data/images/logo.tga", 512, 128, 4, false},  // run-length encoded
        {"data/images/panel.tga", 300, 200, 3, false},
        {"data/textures/grid.bmp", 256, 256, 3, true},
        {"data/textures/plasma.tga", 256, 256, 3, true},
        {"data/textures/stars.tga", 512, 256, 3, true},
        {"data/textures/ring.tga", 128, 128, 4, true},
        {"data/textures/banner.tga", 400, 100, 4, true},
        {"data/textures/flare.tga", 64, 64, 4, true},  // a stored member, the others are deflated
        {"data/textures/chrome.tga", 128, 128, 3, true},
        {"data/textures/toon.tga", 16, 1, 3, true},
        {"data/textures/relief_normal.tga", 256, 128, 3, true},
        {"data/models/stone.tga", 128, 128, 3, true},
    };
    ScopedChdir inDemo(demoDir());
    for (const Case& c : cases) {
        EXPECT_EQ(access(c.path, F_OK) != 0, c.inArchive) << c.path << (c.inArchive ? " must come from data.dat"
                                                                                   : " must be a real file");
        const char* error = nullptr;
        SDL_Surface* surface = imageLoad(c.path, &error);
        ASSERT_NE(surface, nullptr) << c.path << ": " << (error ? error : "");
        EXPECT_EQ(surface->w, c.width) << c.path;
        EXPECT_EQ(surface->h, c.height) << c.path;
        EXPECT_EQ(surface->format->BytesPerPixel, c.bytesPerPixel) << c.path;
        EXPECT_EQ(surface->format->palette, nullptr) << c.path << ": the texture manager refuses palettes";
        SDL_FreeSurface(surface);
    }
}

// The engine draws a character from the first cell of its charset that holds it, with the texture
// in replace mode and (source alpha, one) blending, so the picture must put each glyph in that
// cell, carry coverage in alpha over white, and keep cell borders clear for linear filtering.
TEST_F(DemoAssetsTest, FontCellsFollowTheEngineCharset) {
    ScopedChdir inDemo(demoDir());
    const char* error = nullptr;
    SDL_Surface* font = imageLoad("data/fonts/font.tga", &error);
    ASSERT_NE(font, nullptr) << (error ? error : "");
    ASSERT_EQ(font->w, 256);
    ASSERT_EQ(font->h, 256);
    ASSERT_EQ(font->format->BytesPerPixel, 4);
    auto texel = [&](int x, int y) { return (const unsigned char*)font->pixels + y * font->pitch + x * 4; };
    auto alpha = [&](int cell, int x, int y) { return texel(cell % 16 * 16 + x, cell / 16 * 16 + y)[3]; };

    int whiteTexels = 0;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) whiteTexels += texel(x, y)[0] == 255 && texel(x, y)[1] == 255 && texel(x, y)[2] == 255;
    EXPECT_EQ(whiteTexels, 256 * 256);

    const int used = (int)strlen(fontEngineCharset);
    ASSERT_EQ(used, 167);
    for (int cell = 0; cell < 256; cell++) {
        int ink = 0, borderInk = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                ink += alpha(cell, x, y) != 0;
                borderInk += (x == 0 || x == 15 || y == 15) && alpha(cell, x, y) != 0;
            }
        bool drawn = cell < used && fontEngineCharset[cell] != ' ';
        EXPECT_EQ(ink > 0, drawn) << "cell " << cell;
        EXPECT_EQ(borderInk, 0) << "cell " << cell << " reaches its border";
        if (cell >= used) continue;
        int first = (int)(strchr(fontEngineCharset, fontEngineCharset[cell]) - fontEngineCharset);
        if (first == cell) continue;
        // a repeated entry shows the same glyph as the cell the engine really uses
        int differing = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) differing += alpha(cell, x, y) != alpha(first, x, y);
        EXPECT_EQ(differing, 0) << "cell " << cell << " differs from cell " << first;
    }
    // a glyph with a descender reaches lower than one without, and both stand upright
    auto lowestInkRow = [&](int cell) {
        for (int y = 15; y >= 0; y--)
            for (int x = 0; x < 16; x++)
                if (alpha(cell, x, y)) return y;
        return -1;
    };
    int cellOfG = (int)(strchr(fontEngineCharset, 'g') - fontEngineCharset);
    int cellOfA = (int)(strchr(fontEngineCharset, 'a') - fontEngineCharset);
    EXPECT_GT(lowestInkRow(cellOfG), lowestInkRow(cellOfA) + 1);
    SDL_FreeSurface(font);
}

TEST_F(DemoAssetsTest, SplinesHaveTheChannelsOfTheirSections) {
    struct Case {
        const char* path;
        int channels;
    } cases[] = {
        {"data/splines/logo_zoom.spl", 5},  {"data/splines/flare_orbit.spl", 5},
        {"data/splines/stars_drift.spl", 5}, {"data/splines/panel_spin.spl", 9},
        {"data/splines/banner_still.spl", 9}, {"data/splines/matrix_base.spl", 9}, {"data/splines/matrix_base_wide.spl", 9},
        {"data/splines/matrix_step.spl", 9}, {"data/splines/matrix_colour.spl", 4},
        {"data/splines/colour_cycle.spl", 4}, {"data/splines/colour_fade.spl", 4},
        {"data/fx/viewport_letterbox.spl", 4}, {"data/fx/viewport_window.spl", 4},
        {"data/fx/viewport_fill.spl", 4},    {"data/fx/swirl.spl", 4},
        {"data/fx/deform_a.spl", 5},         {"data/fx/deform_b.spl", 5},
        {"data/fx/blur_pulse.spl", 1},
        {"data/splines/camera_orbit.spl", 13}, {"data/splines/camera_tunnel.spl", 13},
        {"data/splines/camera_relief.spl", 13}, {"data/splines/light_white.spl", 9},
        {"data/splines/light_colour.spl", 9},  {"data/splines/light_sweep.spl", 3},
        {"data/splines/light_side.spl", 3},    {"data/splines/knot_spin.spl", 9},
        {"data/splines/torus_orbit.spl", 9},   {"data/splines/torus_spin.spl", 9},
        {"data/splines/tunnel_base.spl", 9},   {"data/splines/tunnel_step.spl", 9},
        {"data/splines/blob_place.spl", 9},    {"data/splines/blob_spin.spl", 9},
        {"data/splines/relief_turn.spl", 9},
        {"data/splines/camera_intro.spl", 13}, {"data/splines/camera_blob.spl", 13},
        {"data/splines/camera_pullout.spl", 13}, {"data/splines/camera_drift.spl", 13},
        {"data/splines/camera_finale.spl", 13}, {"data/splines/gate_place.spl", 9},
        {"data/splines/gate_turn.spl", 9},     {"data/splines/halo_turn.spl", 9},
        {"data/splines/lightning_tunnel.spl", 10},
    };
    ScopedChdir inDemo(demoDir());
    for (const Case& c : cases) {
        Spline* spline = splineLoad(c.path);
        EXPECT_EQ(spline->channelCount, c.channels) << c.path;
        EXPECT_GE(spline->keyCount, 2) << c.path;
        splineSetDuration(spline, 10.0f, c.path);
        float out[SPLINE_MAX_CHANNELS];
        for (int i = 0; i <= 400; i++) {
            splineEvaluate(spline, out, 10.0f * i / 400);
            if (strstr(c.path, "viewport_") && c.channels == 4 && !strstr(c.path, "fill")) {
                // the viewport is made one pixel smaller than the rectangle: keep it above zero size
                EXPECT_GT(out[2], 0.01f) << c.path << " at " << i;
                EXPECT_GT(out[3], 0.01f) << c.path << " at " << i;
            }
            if (strstr(c.path, "deform_")) {
                // the control point addressed must stay one inner point of a 4 x 4 grid
                EXPECT_EQ(out[0], spline->keys[0].values[0]) << c.path;
                EXPECT_EQ(out[1], spline->keys[0].values[1]) << c.path;
                EXPECT_TRUE(out[0] >= 1.0f && out[0] <= 2.0f && out[0] == (int)out[0]) << c.path;
            }
            if (strstr(c.path, "blur_")) {
                EXPECT_GE(out[0], 0.0f) << c.path << " at " << i;
            }
        }
    }
}

// Flights that the demo's cuts and scenes rely on: the flight round the blob starts where the one
// down the tunnel ends, and the flight back from the knot passes through the gate's hole.
TEST_F(DemoAssetsTest, CameraFlightsMeetTheirScenes) {
    ScopedChdir inDemo(demoDir());
    Spline* tunnel = splineLoad("data/splines/camera_tunnel.spl");
    Spline* blob = splineLoad("data/splines/camera_blob.spl");
    Spline* pullout = splineLoad("data/splines/camera_pullout.spl");
    Spline* gate = splineLoad("data/splines/gate_place.spl");
    Spline* gateTurn = splineLoad("data/splines/gate_turn.spl");
    float end[SPLINE_MAX_CHANNELS], start[SPLINE_MAX_CHANNELS];
    splineSetDuration(tunnel, 8.0f, "tunnel");
    splineSetDuration(blob, 8.0f, "blob");
    splineEvaluate(tunnel, end, 8.0f);
    splineEvaluate(blob, start, 0.0f);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(start[k], end[k], 0.01f) << "eye channel " << k;
    EXPECT_NEAR(start[12], end[12], 0.01f) << "roll";

    // the gate: the torus of major radius 1.3 and tube radius 0.45, grown by its turn's scale
    float place[SPLINE_MAX_CHANNELS], turn[SPLINE_MAX_CHANNELS];
    splineSetDuration(gate, 8.0f, "gate");
    splineSetDuration(gateTurn, 8.0f, "gate turn");
    splineEvaluate(gate, place, 0.0f);
    splineEvaluate(gateTurn, turn, 0.0f);
    const float hole = turn[0] * (1.3f - 0.45f);
    splineSetDuration(pullout, 8.0f, "pullout");
    float before[SPLINE_MAX_CHANNELS], eye[SPLINE_MAX_CHANNELS];
    splineEvaluate(pullout, before, 0.0f);
    bool crossed = false;
    for (int i = 1; i <= 800; i++) {
        splineEvaluate(pullout, eye, 8.0f * i / 800);
        if (before[2] < place[8] && eye[2] >= place[8]) {
            crossed = true;
            EXPECT_LT(hypotf(eye[0] - place[6], eye[1] - place[7]), hole - 0.3f) << "at step " << i;
        }
        for (int k = 0; k < 3; k++) before[k] = eye[k];
    }
    EXPECT_TRUE(crossed) << "the flight never reaches the gate";
}

// The generator's own 3DS and LWO2 writers against an independent reader: assimp finds the faces
// and the extent the engine finds, the morph's two poses are one mesh, and the engine sees the
// materials and the texture coordinates the demo's layer scripts rely on.
TEST_F(DemoAssetsTest, ModelsReadTheSameByAssimpAndTheEngine) {
    struct Case {
        const char* path;
        int objects, faces, materials;
        bool uvs;
    } cases[] = {
        {"data/models/knot.3ds", 1, 2304, 1, false},      {"data/models/torus.lwo", 1, 448, 1, false},
        {"data/models/ring.lwo", 1, 32, 2, false},        {"data/models/blob_round.lwo", 1, 384, 1, false},
        {"data/models/blob_star.lwo", 1, 384, 1, false},  {"data/models/relief.3ds", 1, 12, 1, true},
    };
    ASSERT_EQ(runCommand("assimp version > /dev/null 2>&1"), 0) << "assimp-utils (tools/install-deps.sh)";
    ScopedChdir inDemo(demoDir());
    int vertexCounts[2] = {0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Scene3ds* scene = sceneRead(c.path);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->objectCount, c.objects);
        EXPECT_EQ(scene->materialCount, c.materials);
        int faces = 0;
        float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
        for (int o = 0; o < scene->objectCount; o++) {
            const SceneObject& object = scene->objects[o];
            faces += object.faceCount + object.transparentFaceCount;
            EXPECT_EQ(object.uvSetCount > 0, c.uvs);
            for (int f = 0; f < object.faceCount; f++) EXPECT_NE(object.faces[f].material, nullptr);
            for (int k = 0; k < object.vertexCount; k++)
                for (int i = 0; i < 3; i++) {
                    low[i] = std::min(low[i], object.vertices[k].position[i]);
                    high[i] = std::max(high[i], object.vertices[k].position[i]);
                }
        }
        EXPECT_EQ(faces, c.faces);
        if (strstr(c.path, "blob_")) vertexCounts[strstr(c.path, "star") != nullptr] = scene->objects[0].vertexCount;
        sceneFree(scene);

        // assimp without post-processing: one face per polygon, the points as stored
        TempDir scratch;
        std::string report = scratch.file("info.txt");
        ASSERT_EQ(runCommand("assimp info '" + std::string(c.path) + "' -r > '" + report + "' 2>&1"), 0);
        std::string text = readFile(report);
        int assimpFaces = -1;
        float assimpLow[3], assimpHigh[3];
        size_t at = text.find("\nFaces:");
        ASSERT_NE(at, std::string::npos) << text;
        sscanf(text.c_str() + at, "\nFaces: %d", &assimpFaces);
        EXPECT_EQ(assimpFaces, c.faces);
        at = text.find("Minimum point");
        ASSERT_NE(at, std::string::npos) << text;
        ASSERT_EQ(sscanf(text.c_str() + at, "Minimum point (%f %f %f)", &assimpLow[0], &assimpLow[1], &assimpLow[2]), 3);
        at = text.find("Maximum point");
        ASSERT_EQ(sscanf(text.c_str() + at, "Maximum point (%f %f %f)", &assimpHigh[0], &assimpHigh[1], &assimpHigh[2]), 3);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(assimpLow[i], low[i], 1e-4f) << "axis " << i;
            EXPECT_NEAR(assimpHigh[i], high[i], 1e-4f) << "axis " << i;
        }
    }
    EXPECT_EQ(vertexCounts[0], vertexCounts[1]) << "the morph needs the same points in both poses";
}

// 60 seconds at 120 beats per minute: in the groove the first 60 ms of every beat hold a kick,
// far louder than the bar on average and than the same stretch half a beat later.
TEST_F(DemoAssetsTest, MusicLastsSixtySecondsWithABeatOnEveryBeat) {
    ScopedChdir inDemo(demoDir());
    std::string ogg = readThroughFileLayer("data/music/tune.ogg");
    ASSERT_GT(ogg.size(), 100000u);
    soundInitOffline();
    SoundStream* stream = soundStreamOpen(ogg.data(), ogg.size());
    ASSERT_NE(stream, nullptr) << fmodErrorText(soundGetError());
    EXPECT_EQ(soundStreamGetLengthMs(stream), 60000);

    const int rate = 44100, beat = rate / 2, window = rate * 60 / 1000;
    for (int barStartMs : {16000, 50000}) {
        ASSERT_NE(soundStreamSetTime(stream, barStartMs), 0);
        ASSERT_GE(soundStreamPlay(SOUND_FREE, stream), 0);
        std::vector<int16_t> bar(4 * beat * 2);
        soundMix(bar.data(), 4 * beat);
        soundStreamStop(stream);
        auto energy = [&](int from, int frames) {
            double sum = 0;
            for (int i = from * 2; i < (from + frames) * 2; i++) sum += (double)bar[i] * bar[i];
            return sum / frames;
        };
        double mean = energy(0, 4 * beat);
        EXPECT_GT(mean, 1000.0 * 1000.0) << "near silence in the bar at " << barStartMs << " ms";
        for (int k = 0; k < 4; k++) {
            double onBeat = energy(k * beat, window);
            double offBeat = energy(k * beat + beat / 2 + rate / 20, window);
            EXPECT_GT(onBeat, 2.0 * mean) << "beat " << k << " of the bar at " << barStartMs << " ms";
            EXPECT_GT(onBeat, 2.5 * offBeat) << "beat " << k << " of the bar at " << barStartMs << " ms";
        }
    }
    soundStreamClose(stream);
    soundClose();
}

// The demo shows off every section type that does something when it plays: a type whose engine
// side is built (a handler beside the load checks) and that no script of the demo uses fails here,
// so a new type comes with its place in the demo. Inner types of efxRepeat count as used.
TEST(DemoScripts, UseEverySectionTypeThatPlays) {
    std::vector<std::string> scripts;
    listFiles(demoDir(), "", &scripts);
    std::set<std::string> used;
    for (const std::string& name : scripts) {
        if (!hasSuffix(name, ".kvs")) continue;
        std::ifstream file(demoDir() + "/" + name);
        std::string line;
        while (std::getline(file, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::string word;
            if (line.rfind("[", 0) == 0) word = line.substr(1, line.find(']') - 1);
            else if (line.rfind("string ", 0) == 0) word = line.substr(7);
            std::transform(word.begin(), word.end(), word.begin(), ::tolower);
            used.insert(word);
        }
    }
    int playing = 0;
    for (const SectionType& type : sectionTypes) {
        bool plays = type.preload != noopHandler || type.init != noopHandler || type.exec != noopHandler ||
                     type.end != noopHandler;
        if (!plays) continue;
        playing++;
        std::string name = type.name;
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        EXPECT_TRUE(used.count(name)) << "the sample demo does not use " << type.name;
    }
    EXPECT_GE(playing, 25);  // the types built so far; more may come
}
