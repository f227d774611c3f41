// Load checks of the object sections that need model files: each failure a section error with its
// message (the count checks are in unit_registry.cpp). They stop before anything reaches GL.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/section.h"
#include "kernel/engine.h"
#include "scene_builders.h"
#include "test_support.h"

namespace {

// The LWO2 file of one layer per entry of `layers`, each a fan of `points` points.
std::string lwoLayers(const std::vector<int>& layers) {
    // Each entry adds one layer chunk, one point list and one polygon through all its points, so
    // {4, 4} gives a model of two objects of four vertices each.
    std::string chunks;
    for (int points : layers) {
        std::vector<std::vector<float>> positions;
        std::vector<uint32_t> polygon;
        for (int i = 0; i < points; i++) {
            // The y values i*i%7 (0, 1, 4, 2, 2, 4 for six points) keep the points off a single
            // line.
            positions.push_back({(float)i, (float)(i * i % 7), 0});
            polygon.push_back((uint32_t)i);
        }
        chunks += layr() + pnts(positions) + pols({polygon});
    }
    return fileLwo2(chunks);
}

// One load attempt: section type, string arguments, numeric parameters written as single digits,
// how many spline files to attach, and the text expected after the section header in the error.
struct LoadFailure {
    int type;
    std::vector<std::string> strings;
    const char* params;
    int splines;
    std::string message;
};

// Every case runs in this directory: small.lwo has one object of 4 vertices, large.lwo one of 6,
// two.lwo two of 4, broken.3ds is text no model loader accepts, and layers.txt is a valid
// one-layer script.
class ObjectLoadChecks : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        engine.batch = 1;
        dir.write("small.lwo", lwoLayers({4}));
        dir.write("large.lwo", lwoLayers({6}));
        dir.write("two.lwo", lwoLayers({4, 4}));
        dir.write("layers.txt", "{\nmode color\n}\n");
        dir.write("models/broken.3ds", "neither a 3DS file nor an LWO2 object");
    }
};

}  // namespace

TEST_F(ObjectLoadChecks, EachFailureIsASectionErrorWithItsMessage) {
    // Joined, directory, slash and file name make 400 + 1 + 120 = 521 characters, over the 507 the
    // loaders accept.
    const std::string longDir(400, 'd'), longFile(120, 'f');
    const LoadFailure cases[] = {
        {SECTION_OBJECT_SHADER, {"models/", "absent.3ds", "layers.txt"}, "0", 0,
         "model 'models/absent.3ds' not found"},
        {SECTION_OBJECT_SHADER, {"models/", "broken.3ds", "layers.txt"}, "0", 0,
         "ObjectShader: Error loading models/broken.3ds"},
        {SECTION_OBJECT_SHADER, {"models/", "broken.3ds", "none.txt"}, "0", 0,
         "object layer script 'none.txt' not found"},
        {SECTION_OBJECT_SHADER, {longDir + "/", longFile, "layers.txt"}, "0", 0,
         "ObjectShader: model path too long (limited to 507 characters)"},
        {SECTION_OBJECT_MATRIX, {"models/", "absent.lwo", "layers.txt"}, "0 2 0", 2,
         "model 'models/absent.lwo' not found"},
        {SECTION_OBJECT_MATRIX, {"models/", "broken.3ds", "layers.txt"}, "0 2 0", 2, "error loading models/broken.3ds"},
        {SECTION_OBJECT_MATRIX, {longDir + "/", longFile, "layers.txt"}, "0 2 0", 2,
         "model path too long (limited to 507 characters)"},
        {SECTION_OBJECT_MORPH, {"absent.lwo", "large.lwo", "layers.txt"}, "0", 0, "model 'absent.lwo' not found"},
        {SECTION_OBJECT_MORPH, {"small.lwo", "absent.lwo", "layers.txt"}, "0", 0, "model 'absent.lwo' not found"},
        {SECTION_OBJECT_MORPH, {"models/broken.3ds", "large.lwo", "layers.txt"}, "0", 0,
         "ObjectMorph: Error loading start object models/broken.3ds"},
        {SECTION_OBJECT_MORPH, {"small.lwo", "models/broken.3ds", "layers.txt"}, "0", 0,
         "ObjectMorph: Error loading end object models/broken.3ds"},
        // the morph reads every vertex of the start model in the end model
        {SECTION_OBJECT_MORPH, {"large.lwo", "small.lwo", "layers.txt"}, "0", 0,
         "ObjectMorph: end object small.lwo has fewer objects or vertices than start object large.lwo"},
        {SECTION_OBJECT_MORPH, {"two.lwo", "large.lwo", "layers.txt"}, "0", 0,
         "ObjectMorph: end object large.lwo has fewer objects or vertices than start object two.lwo"},
    };
    for (const LoadFailure& c : cases) {
        SCOPED_TRACE(c.message);
        // Relative model and script names resolve inside the temporary directory for the length of
        // each case.
        ScopedChdir inside(dir.path);
        // Builds the section the way a parsed script would leave it and runs its type's load; it
        // is called only inside the death test's child.
        auto load = [&c]() {
            Section* s = sectionCreate(c.type);
            s->layer = 4;
            s->startTime = 1;
            s->endTime = 3;
            s->duration = 2;
            for (const std::string& text : c.strings) s->strings[s->stringCount++] = strdup(text.c_str());
            // Each non-blank character is one parameter, so "0 2 0" gives the three parameters 0,
            // 2 and 0.
            for (const char* p = c.params; *p; p++)
                if (*p != ' ') s->params[s->paramCount++] = (float)(*p - '0');
            // Only the matrix cases ask for spline files, two each.
            for (int i = 0; i < c.splines; i++) s->splineFiles[s->splineCount++] = strdup("none.spl");
            currentSection = s;
            sectionTypes[c.type].load();
        };
        // The header names the section type, then layer 4 and the times 1 -> 3 set above, printed
        // with six decimals.
        std::string pattern = regexQuote(std::string("Error: ") + sectionTypes[c.type].name +
                                         " (4, 1.000000 -> 3.000000): " + c.message + "\n");
        // exit(0) after the load turns a load that does not fail into exit code 0, which the
        // expected code 1 rejects.
        EXPECT_EXIT({ load(); exit(0); }, ::testing::ExitedWithCode(1), ::testing::ContainsRegex(pattern));
    }
}

// A morph between two poses of the same mesh gets past its checks (to the GL, absent here).
TEST_F(ObjectLoadChecks, AMorphToALargerModelIsAccepted) {
    // Small to large passes the vertex check, so the only error left is the missing layer script;
    // layer and times are never set here, and the expected message shows them as 0.
    ScopedChdir inside(dir.path);
    EXPECT_EXIT(
        {
            Section* s = sectionCreate(SECTION_OBJECT_MORPH);
            s->params[s->paramCount++] = 0;
            for (const char* text : {"small.lwo", "large.lwo", "absent-layers.txt"}) s->strings[s->stringCount++] = strdup(text);
            currentSection = s;
            sectionTypes[SECTION_OBJECT_MORPH].load();
            exit(0);
        },
        ::testing::ExitedWithCode(1), ::testing::ContainsRegex(
            "Error: objectMorph \\(0, 0\\.000000 -> 0\\.000000\\): object layer script 'absent-layers\\.txt' not found\n"));
}
