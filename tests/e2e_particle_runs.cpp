// Particle and path sections over whole runs of the engine: every load error with its message,
// the same frames on every run and after a restart, no heap calls per frame, and vertex-array
// batches identical to the quads drawn one by one.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "scene_builders.h"
#include "test_support.h"

namespace {

// The files every section below may name.
void writeParticleFiles(const TempDir& dir) {
    writeTgaPicture(dir.file("white.tga"), 8, 8, [](int, int) { return Rgba{255, 255, 255, 255}; });
    // a soft round sprite. Without alpha: llvmpipe's compressed RGBA textures give their smallest
    // mipmap levels other values from run to run, and far billboards show them
    writeTgaPicture(dir.file("dot.tga"), 16, 16, [](int x, int y) {
        int dx = x - 8, dy = y - 8;
        int v = 255 - (dx * dx + dy * dy) * 4;
        uint8_t c = (uint8_t)(v < 0 ? 0 : v);
        return Rgba{c, c, c, 255};
    });
    writeTgaPicture(dir.file("picture.tga"), 32, 16, [](int x, int y) {
        return Rgba{(uint8_t)(x * 8), (uint8_t)(y * 16), (uint8_t)((x + y) % 3 * 120), 255};
    });
    dir.write("path.spl", "-6 -2 -12\n0 3 -14\n6 -2 -12\n");
    dir.write("ray.spl", "-5 -3 -10 5 3 -10 0.6 3 0.1 2\n");
    dir.write("colour.spl", "0.4 0.6 1\n1 0.5 0.2\n");
    dir.write("spiral0.spl", "0 -3 -15\n");
    dir.write("spiral1.spl", "0.02 7 0.5 0.05\n0.02 9 0.3 0.08\n");
    dir.write("spiral2.spl", "1 0.8 0.3 0.6\n0.3 0.6 1 0.9\n");
    dir.write("place.spl", "0.3 0.3 0.3 0 0 0 0 0 -30\n0.3 0.3 0.3 0 0 20 0 0 -30\n");
    // a 10 x 10 grid of vertices in one object, for particleObject
    std::vector<std::vector<float>> grid;
    std::vector<Tri> faces;
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) {
            grid.push_back({x - 4.5f, 0.0f, y - 4.5f});
            if (x < 9 && y < 9) faces.push_back({(uint16_t)(y * 10 + x), (uint16_t)(y * 10 + x + 1), (uint16_t)(y * 10 + x + 10)});
        }
    dir.write("models/grid.3ds", file3ds(object3ds("grid", vertices3ds(grid) + faces3ds(faces))));
    dir.write("grid.spl", "0.5 0.5 0.5 0 0 0 0 0 -24\n0.5 0.5 0.5 30 60 0 0 0 -24\n");
    dir.write("window.spl", "0 0.6\n0.3 1\n");  // always over the middle of the list
    dir.write("spin.spl", "1 1 1 0 0 0 0 0 0\n1 1 1 0 0 90 0 0 0\n");
    // the default view, as a spline: without one a debug run would steer the camera by the mouse
    dir.write("camera.spl", "0 0 0 0 0 0 0 0 -100 90 0.1 500\n");
}

// Every load error of the six types, each with the files the section needs, so that only the
// error of the row can stop it.
TEST(ParticleLoadErrors, EveryErrorStopsWithItsMessage) {
    struct Case {
        const char* type;
        const char* lines;
        const char* message;
    } cases[] = {
        {"particleMatrix", "param 9 0 0\nstring white.tga\nspline spiral0.spl\nspline spiral1.spl\nspline spiral2.spl\n",
         "4 params needed"},
        {"particleMatrix", "param 9 0 0 1\nstring white.tga\nstring dot.tga\nspline spiral0.spl\nspline spiral1.spl\nspline spiral2.spl\n",
         "1 string needed"},
        {"particleMatrix", "param 9 0 0 1\nstring white.tga\nspline spiral0.spl\nspline spiral1.spl\n", "3 splines needed"},
        {"particleMatrix", "param 9 2 0 1\nstring white.tga\nspline spiral0.spl\nspline spiral1.spl\nspline spiral2.spl\n",
         "invalid modulation 2 (0 or 1)"},
        {"particleMatrix", "param 4000001 0 0 1\nstring white.tga\nspline spiral0.spl\nspline spiral1.spl\nspline spiral2.spl\n",
         "particle count out of range (0 to 4000000)"},
        {"particleObject", "param 1 1\nstring models/\nstring ship.3ds\nstring white.tga\nspline grid.spl\nspline window.spl\n",
         "1 float needed"},
        {"particleObject", "param 1\nstring models/\nstring ship.3ds\nspline grid.spl\nspline window.spl\n",
         "3 strings needed"},
        {"particleObject", "param 1\nstring models/\nstring ship.3ds\nstring white.tga\nspline grid.spl\n",
         "at least 2 splines needed"},
        {"particleObject", "param 1\nstring models/\nstring ship.3ds\nstring white.tga\nspline grid.spl\nspline window.spl\n",
         "model 'models/ship.3ds' not found"},
        {"particleTex", "param 1 1 1 0 0 0 1 1\nstring picture.tga\nstring white.tga\n", "9 params needed"},
        {"particleTex", "param 1 1 1 0 0 0 1 1 1\nstring picture.tga\n", "2 strings needed"},
        {"particleTex", "param 1 1 0 0 0 0 1 1 1\nstring picture.tga\nstring white.tga\n", "invalid scatter range 0 (1 or more)"},
        {"pathway", "param 10 1 1 1\nstring white.tga\nspline path.spl\n", "5 params needed"},
        {"pathway", "param 10 1 1 1 1\nspline path.spl\n", "1 string needed"},
        {"pathway", "param 10 1 1 1 1\nstring white.tga\n", "1 spline needed"},
        {"pathway", "param 0 1 1 1 1\nstring white.tga\nspline path.spl\n", "particle rate must be above 0"},
        {"pathway", "param -3 1 1 1 1\nstring white.tga\nspline path.spl\n", "particle rate must be above 0"},
        // 2 seconds
        {"pathway", "param 2000001 1 1 1 1\nstring white.tga\nspline path.spl\n",
         "particle count out of range (0 to 4000000)"},
        {"ray", "param 1\nspline ray.spl\nspline colour.spl\n", "2 params needed"},
        {"ray", "param 1 5\nspline ray.spl\n", "2 splines needed"},
        {"ray", "param 1 0\nspline ray.spl\nspline colour.spl\n", "segment count out of range (1 to 1000000)"},
        {"paintex", "param 1 2\nstring picture.tga\nstring white.tga\nspline place.spl\n", "1 param needed"},
        {"paintex", "param 1\nstring picture.tga\nspline place.spl\n", "2 strings needed"},
        {"paintex", "param 1\nstring picture.tga\nstring white.tga\n", "1 spline needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + ": " + c.message);
        TempDir dir;
        writeParticleFiles(dir);
        RunResult run = runDemo(dir.path, "sound 0\ndemo_end 1\ngl_width 64\ngl_height 48\n[" + std::string(c.type) +
                                              "]\nstart 0\nend 2\nlayer 3\n" + c.lines);
        EXPECT_EQ(run.exitCode, 1);
        std::string line = "Error: " + std::string(c.type) + " (3, 0.000000 -> 2.000000): " + c.message +
                           " (file './demo.kvs', line ";
        EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
    }
}

// particleObject joins its first two strings as they stand: a prefix without its slash runs into
// the file name, and the error names the joined path.
TEST(ParticleLoadErrors, ParticleObjectJoinsPrefixAndNameWithNothingBetween) {
    TempDir dir;
    writeParticleFiles(dir);
    dir.write("models/ship.3ds", "not read");
    RunResult run = runDemo(dir.path, "sound 0\ndemo_end 1\ngl_width 64\ngl_height 48\n[particleObject]\nstart 0\n"
                                      "end 2\nlayer 3\nparam 1\nstring models\nstring ship.3ds\nstring white.tga\n"
                                      "spline grid.spl\nspline window.spl\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("modelsship.3ds"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Error: particleObject (3, 0.000000 -> 2.000000): model 'modelsship.3ds' not found (file "
                           "'./demo.kvs', line 5)\n"),
              std::string::npos)
        << run.err;
}

// All the particle and path types at once over a fixed camera, the showcase recorded for 0.98
// seconds from demo time 0.
std::string showcaseSections() {
    return "[camera]\nstart 0\nend 100\nlayer 0\nspline camera.spl\n"
           "[particleMatrix]\nstart 0\nend 100\nlayer 1\nblend SRC_ALPHA ONE\nparam 3000 1 0 0.1\nstring dot.tga\n"
           "spline spiral0.spl\nspline spiral1.spl\nspline spiral2.spl\n"
           "[particleTex]\nstart 0\nend 1\nlayer 2\nblend SRC_ALPHA ONE_MINUS_SRC_ALPHA\n"
           "param 0.2 0.12 25 2 1 -12 0.3 1 1\nstring picture.tga\nstring dot.tga\n"
           "[pathway]\nstart 0\nend 100\nlayer 3\nparam 30 0.15 0.3 1 0.5\nstring dot.tga\nspline path.spl 1\n"
           "[ray]\nstart 0\nend 100\nlayer 4\nparam 0 12\nspline ray.spl\nspline colour.spl\n"
           "[paintex]\nstart 0\nend 1\nlayer 5\nparam 0.5\nstring picture.tga\nstring dot.tga\nspline place.spl\n"
           "[particleObject]\nstart 0\nend 100\nlayer 6\nblend SRC_ALPHA ONE\nparam 0.2\nstring models/\n"
           "string grid.3ds\nstring dot.tga\nspline grid.spl 1\nspline window.spl 1\nspline spin.spl 1\n";
}

// Records the showcase with `binary`, a build of the engine, and returns the frames.
std::vector<Picture> recordShowcase(const TempDir& dir, const std::string& binary) {
    writeParticleFiles(dir);
    writeLoadingPictures(dir.path);
    dir.write("demo.kvs", recordingScript(0.98f) + "gl_panoramic 0\n" + showcaseSections() + loadingSectionScript());
    int status = runCommand("cd '" + dir.path + "' && SDL_AUDIODRIVER=dummy timeout -k 5 120 '" + binary +
                            "' --batch . > out.txt 2> err.txt");
    std::string err = readFile(dir.file("err.txt"));
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err.find("Warning"), std::string::npos) << err;
    return readRecordedFrames(dir.path);
}

bool samePictures(const std::vector<Picture>& a, const std::vector<Picture>& b, std::string* why) {
    if (a.size() != b.size()) {
        *why = std::to_string(a.size()) + " frames against " + std::to_string(b.size());
        return false;
    }
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].rgb != b[i].rgb) {
            *why = "frame " + std::to_string(i) + " differs";
            return false;
        }
    return true;
}

// Non-black pixels of the frame: the showcase must show something for the comparisons to mean it.
int shown(const Picture& frame) {
    int count = 0;
    for (size_t i = 0; i < frame.rgb.size(); i += 3) count += frame.rgb[i] + frame.rgb[i + 1] + frame.rgb[i + 2] > 30;
    return count;
}

TEST(ParticleRuns, TwoRunsRecordTheSameFrames) {
    TempDir first, second;
    std::vector<Picture> a = recordShowcase(first, ORVANEL_BINARY);
    std::vector<Picture> b = recordShowcase(second, ORVANEL_BINARY);
    ASSERT_EQ(a.size(), 25u);
    EXPECT_GT(shown(a[12]), 3000);
    std::string why;
    EXPECT_TRUE(samePictures(a, b, &why)) << why;
}

TEST(ParticleRuns, VertexArraysDrawWhatQuadsDrawnOneByOneDraw) {
    TempDir arrays, quads;
    std::vector<Picture> a = recordShowcase(arrays, ORVANEL_BINARY);
    std::vector<Picture> b = recordShowcase(quads, BILLBOARD_PROBE);
    ASSERT_EQ(a.size(), 25u);
    std::string why;
    EXPECT_TRUE(samePictures(a, b, &why)) << why;
}

// F1 in a debug run starts the demo over: the frames of the replay are those of the first pass,
// scatter and jitter included (particleTex drew its numbers in loading, pathway draws at its
// start, ray in every frame).
TEST(ParticleRuns, RestartReplaysTheSameFrames) {
    TempDir dir;
    writeParticleFiles(dir);
    std::string video = dir.path + "/video/";
    std::string actions = waitForFile(video + "00000041.tga") + "mkdir '" + dir.path + "/first'; cp '" + video +
                          "'0000000?.tga '" + video + "'0000001?.tga '" + video + "'0000002?.tga '" + video +
                          "'0000003?.tga '" + dir.path + "/first/'; touch '" + dir.path + "/marker'; " +
                          "for i in $(seq 200); do [ '" + video + "00000000.tga' -nt '" + dir.path +
                          "/marker' ] && break; xdotool key --window $WIN F1; sleep 0.3; done; " +
                          "for i in $(seq 600); do [ '" + video + "00000041.tga' -nt '" + dir.path +
                          "/marker' ] && break; sleep 0.1; done; xdotool key --window $WIN Escape";
    RunResult run = runDemo(dir.path,
                            "sound 0\ndebug 1\nrecord 1\nrecord_fps 25\ngl_width 320\ngl_height 240\ngl_panoramic 0\n"
                            "demo_name particle-restart\n" + showcaseSections(),
                            {"--batch"}, windowDriver("particle-restart", actions));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int compared = 0;
    for (int i = 0; i < 40; i++) {
        char name[32];
        snprintf(name, sizeof name, "%08d.tga", i);
        SCOPED_TRACE(name);
        Picture first = readTgaPicture(dir.path + "/first/" + name);
        Picture replay = readTgaPicture(video + name);
        ASSERT_EQ(first.rgb.size(), replay.rgb.size());
        EXPECT_TRUE(first.rgb == replay.rgb);
        compared++;
    }
    EXPECT_EQ(compared, 40);
    EXPECT_GT(shown(readTgaPicture(video + "00000012.tga")), 3000);
}

TEST(ParticleRuns, FramesMakeNoHeapCallsInTheEngine) {
    TempDir dir;
    writeParticleFiles(dir);
    writeLoadingPictures(dir.path);
    // sections that last, so that the probe's frames all draw every type
    std::string sections = showcaseSections();
    for (size_t at; (at = sections.find("end 1\n")) != std::string::npos;) sections.replace(at, 6, "end 100\n");
    dir.write("demo.kvs", "sound 0\ndemo_end 0\ngl_width 320\ngl_height 240\n" + sections + loadingSectionScript());
    std::string log = dir.file("probe.log");
    int status = runCommand("SDL_AUDIODRIVER=dummy timeout -k 5 120 '" ALLOC_PROBE "' '" + dir.path + "' 20 > '" +
                            log + "' 2>&1");
    std::string out = readFile(log);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("frames 20: malloc 0 calloc 0 realloc 0 free 0 new 0\n"), std::string::npos) << out;
}

}  // namespace
