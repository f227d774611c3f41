// The section type registry and the count checks of every type's load handler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/section.h"
#include "kernel/engine.h"
#include "kernel/loading.h"
#include "resources/spline.h"
#include "sections/sections.h"

using ::testing::HasSubstr;
using ::testing::Not;

// The names in registry order; the row index is the type number stored in every section.
static const char* const expectedNames[SECTION_TYPE_COUNT] = {
    "loading", "efxRepeat", "efxAccum", "efxBlackWhite", "efxBoxBlur", "efxColor", "efxDeform",
    "efxFader", "efxFog", "efxGlow", "efxHighPassFilter", "efxInverse", "efxMotionBlur",
    "efxMotionBlurAccum", "efxRadialBlur", "efxRadialGlow", "efxRenderMesh", "efxSwirl",
    "efxViewport", "background", "camera", "image", "image2D", "imageMatrix", "imagePart", "light",
    "macroBox", "objectMorph", "objectShader", "objectMatrix", "paintex", "particleMatrix",
    "particleObject", "particleTex", "pathway", "ray", "sound", "text",
};

// Walks every registry row and expects its name to equal expectedNames[i] and all six handlers to
// be set. The step check below pairs two facts: a row whose step is noopHandler must not be
// SECTION_STATE_MEMORY, and a memory row must have a step of its own.
TEST(Registry, RowsInFixedOrderWithEveryHandlerSet) {
    for (int i = 0; i < SECTION_TYPE_COUNT; i++) {
        const SectionType& row = sectionTypes[i];
        // ASSERT rather than EXPECT ends the test at the first null name, because the string
        // comparison and the messages that follow would otherwise read through a null pointer.
        ASSERT_NE(row.name, nullptr) << "row " << i;
        EXPECT_STREQ(row.name, expectedNames[i]) << "row " << i;
        EXPECT_NE(row.preload, nullptr) << row.name;
        EXPECT_NE(row.load, nullptr) << row.name;
        EXPECT_NE(row.init, nullptr) << row.name;
        EXPECT_NE(row.exec, nullptr) << row.name;
        EXPECT_NE(row.end, nullptr) << row.name;
        EXPECT_NE(row.step, nullptr) << row.name;
        // only a type that keeps numbers between frames has a step of its own
        EXPECT_EQ(row.step != &noopHandler, row.stateKind == SECTION_STATE_MEMORY) << row.name;
    }
    // Two spot checks that the enum constants name the intended rows, so the constants and the
    // name table cannot drift apart while the loop above still passes.
    EXPECT_STREQ(sectionTypes[SECTION_SOUND].name, "sound");
    EXPECT_STREQ(sectionTypes[SECTION_EFX_RADIAL_BLUR].name, "efxRadialBlur");
}

// Row 0 is compared against its handler functions directly: loading has its own load, exec and
// end, and uses noopHandler for preload and init.
TEST(Registry, LoadingIsRowZeroAndOnlyEfxInverseLacksALoad) {
    const SectionType& loading = sectionTypes[SECTION_LOADING];
    EXPECT_EQ(loading.load, &loadingLoad);
    EXPECT_EQ(loading.exec, &loadingExec);
    EXPECT_EQ(loading.end, &loadingEnd);
    EXPECT_EQ(loading.preload, &noopHandler);
    EXPECT_EQ(loading.init, &noopHandler);

    // Starts at 1 because row 0 was checked by pointer above; efxInverse is the single row
    // expected to use noopHandler as its load.
    for (int i = 1; i < SECTION_TYPE_COUNT; i++) {
        if (i == SECTION_EFX_INVERSE) {
            EXPECT_EQ(sectionTypes[i].load, &noopHandler);
        } else {
            EXPECT_NE(sectionTypes[i].load, &noopHandler) << sectionTypes[i].name;
        }
    }
    // every type has its own load: no two rows share one
    std::set<SectionHandler> loads;
    // Every row except efxInverse contributes its load pointer to the set; any two rows sharing a
    // pointer collapse into one entry.
    for (int i = 0; i < SECTION_TYPE_COUNT; i++)
        if (i != SECTION_EFX_INVERSE) loads.insert(sectionTypes[i].load);
    // With the 38 names in expectedNames, 37 rows contribute, so the set must hold 37 distinct
    // pointers; a single shared load would leave 36.
    EXPECT_EQ(loads.size(), (size_t)SECTION_TYPE_COUNT - 1);
}

// sectionTypeByName must match a whole name in any letter case and return the row index, or -1
// when nothing matches.
TEST(Registry, TypeByNameIgnoresCaseAndNeedsTheWholeName) {
    // Round trip: each expected name must map back to its own row index.
    for (int i = 0; i < SECTION_TYPE_COUNT; i++) EXPECT_EQ(sectionTypeByName(expectedNames[i]), i);
    EXPECT_EQ(sectionTypeByName("IMAGE"), SECTION_IMAGE);
    EXPECT_EQ(sectionTypeByName("Image2d"), SECTION_IMAGE_2D);
    EXPECT_EQ(sectionTypeByName("efxradialblur"), SECTION_EFX_RADIAL_BLUR);
    EXPECT_EQ(sectionTypeByName("LOADING"), SECTION_LOADING);
    // "imag" is a prefix and "images" is one letter longer than a real name; both must fail, so
    // matching cannot stop at a prefix or ignore trailing characters.
    EXPECT_EQ(sectionTypeByName("imag"), -1);
    EXPECT_EQ(sectionTypeByName("images"), -1);
    EXPECT_EQ(sectionTypeByName(""), -1);
    EXPECT_EQ(sectionTypeByName("efxUnknown"), -1);
}

// One load of a section with the given inputs. `params` lists the values in order, "N*v" standing
// for N copies of v; `strings` separates the texts with '|'. A null `message` means the counts
// are right: the load must get past its checks.
struct LoadCase {
    // Registry row index; it selects the load handler and the type name that begins the expected
    // error line.
    int type;
    // For example "256 9*0" expands to 256 followed by nine zeros, ten values in all; an empty
    // text gives no params.
    const char* params;
    // An empty text gives zero strings, not one empty string.
    const char* strings;
    // Number of splines attached. Each one is the same shared all-zero spline, recorded under the
    // file name "missing.spl".
    int splines;
    // Text expected after the "Error: name (layer, start -> end): " prefix, matched up to the end
    // of its line.
    const char* message;
    // A nonzero value also makes the test run sectionCheckSplineChannels before the load. That is
    // how the camera, objectShader and objectMatrix channel messages are reached.
    int channels = 0;  // of each spline, all zeros; 0 stands for 16 without the channel check
};

// googletest uses this overload when it prints a failing parameter, so the report shows the type
// name, the inputs and the expected outcome instead of the struct's raw bytes.
static void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << sectionTypes[c.type].name << " params \"" << c.params << "\" strings \"" << c.strings << "\" "
        << c.splines << " splines -> " << (c.message ? c.message : "passes");
}

// Types whose load reads files or makes textures once complete; with the made-up names below
// they may stop later with another fatal error, never with one of their count messages.
static bool loadReadsFiles(int type) {
    // These 17 types may still exit with code 1 on a passing case, because the made-up file names
    // fail after the count checks. Every other type must exit with 0.
    switch (type) {
    case SECTION_EFX_MOTION_BLUR: case SECTION_BACKGROUND: case SECTION_IMAGE:
    case SECTION_IMAGE_2D: case SECTION_IMAGE_MATRIX: case SECTION_IMAGE_PART:
    case SECTION_MACRO_BOX: case SECTION_OBJECT_MORPH: case SECTION_OBJECT_SHADER:
    case SECTION_OBJECT_MATRIX: case SECTION_PAINTEX: case SECTION_PARTICLE_MATRIX:
    case SECTION_PARTICLE_OBJECT: case SECTION_PARTICLE_TEX: case SECTION_PATHWAY:
    case SECTION_SOUND: case SECTION_TEXT:
        return true;
    default:
        return false;
    }
}

// Each type's boundary cases: the message a wrong count or value must produce, and the inputs that
// must get past the checks. Fractional values are expected to pass wherever truncation toward zero
// lands in range: light 7.9 and -0.5, particles 4000000.5, ray 1000000.5. The pathway rows
// multiply the rate by the section's 4.5 seconds. 888888 × 4.5 = 3999996 stays within 4000000,
// while 888890 × 4.5 = 4000005 exceeds it. Rows of one type need not be adjacent, since only the
// table index enters the test name.
static const LoadCase loadCases[] = {
    // efxRepeat: at least 3 params and 1 string, the first naming a type; the rest are the inner
    // section's (efxColor here, which takes 3 or 4 params)
    {SECTION_EFX_REPEAT, "2 1", "efxColor", 0, "3 float(s) needed"},
    {SECTION_EFX_REPEAT, "2 1 0", "", 0, "1 string(s) needed"},
    {SECTION_EFX_REPEAT, "", "", 0, "3 float(s) needed"},
    {SECTION_EFX_REPEAT, "2 1 0", "noSuchType", 0, "unknown section 'noSuchType'"},
    {SECTION_EFX_REPEAT, "2 0 0 1 1 1", "efxColor", 0, "invalid repeat length 0 (above 0)"},
    {SECTION_EFX_REPEAT, "2 -1 0 1 1 1", "efxColor", 0, "invalid repeat length -1 (above 0)"},
    {SECTION_EFX_REPEAT, "2 1 0 1 1 1", "EFXCOLOR", 2, nullptr},
    {SECTION_EFX_ACCUM, "2*1", "", 0, "3 params needed"},
    {SECTION_EFX_ACCUM, "4*1", "", 0, "3 params needed"},
    {SECTION_EFX_ACCUM, "3 0 1", "", 0, nullptr},
    {SECTION_EFX_ACCUM, "256 0 1", "", 0, nullptr},
    {SECTION_EFX_ACCUM, "257 0 1", "", 0, "copy count 257 out of range (0 to 256)"},
    {SECTION_EFX_ACCUM, "2000000000 0.5 0", "", 0, "copy count 2e+09 out of range (0 to 256)"},
    {SECTION_EFX_ACCUM, "-1 0.5 0", "", 0, "copy count -1 out of range (0 to 256)"},
    {SECTION_EFX_BLACK_WHITE, "1", "", 0, "2 params needed"},
    {SECTION_EFX_BLACK_WHITE, "0 1", "", 0, nullptr},
    {SECTION_EFX_BOX_BLUR, "", "", 0, "1 param or spline needed"},
    {SECTION_EFX_BOX_BLUR, "2 2", "", 2, "1 param or spline needed"},
    {SECTION_EFX_BOX_BLUR, "4", "", 0, nullptr},
    {SECTION_EFX_BOX_BLUR, "2 2", "", 1, nullptr},
    {SECTION_EFX_BOX_BLUR, "4", "", 3, nullptr},
    {SECTION_EFX_COLOR, "1 1", "", 0, "3 or 4 params needed"},
    {SECTION_EFX_COLOR, "5*1", "", 0, "3 or 4 params needed"},
    {SECTION_EFX_COLOR, "1 0 0", "", 0, nullptr},
    {SECTION_EFX_COLOR, "1 0 0 0.5", "", 0, nullptr},
    {SECTION_EFX_DEFORM, "4 8", "", 0, "3 params needed"},
    {SECTION_EFX_DEFORM, "1 8 8", "", 0, "grid size 1 out of range (2 to 8)"},
    {SECTION_EFX_DEFORM, "9 8 8", "", 0, "grid size 9 out of range (2 to 8)"},
    {SECTION_EFX_DEFORM, "260 16 16", "", 0, "grid size 260 out of range (2 to 8)"},
    {SECTION_EFX_DEFORM, "3e9 8 8", "", 0, "grid size 3e+09 out of range (2 to 8)"},
    {SECTION_EFX_DEFORM, "4 256 16", "", 0, "u step count 256 out of range (1 to 255)"},
    {SECTION_EFX_DEFORM, "4 16 0", "", 0, "v step count 0 out of range (1 to 255)"},
    {SECTION_EFX_DEFORM, "8 255 255", "", 0, nullptr},
    {SECTION_EFX_DEFORM, "2 8 8", "", 5, nullptr},
    {SECTION_EFX_FADER, "7*0", "", 0, "8 params needed"},
    {SECTION_EFX_FADER, "8*0", "", 0, nullptr},
    {SECTION_EFX_FOG, "5*0", "", 0, "invalid number of params 5 (6 or 7 needed)"},
    {SECTION_EFX_FOG, "8*0", "", 0, "invalid number of params 8 (6 or 7 needed)"},
    {SECTION_EFX_FOG, "0 0 0 1 0.5 2", "", 0, "invalid fog mode 0.5 (0, 1 or 2)"},
    {SECTION_EFX_FOG, "0 0 0 1 3 2", "", 0, "invalid fog mode 3 (0, 1 or 2)"},
    {SECTION_EFX_FOG, "0 0 0 1 0 2", "", 0, nullptr},
    {SECTION_EFX_FOG, "0 0 0 1 0 2 10", "", 0, nullptr},
    {SECTION_EFX_FOG, "0 0 0 1 2 0.1 5", "", 0, nullptr},
    {SECTION_EFX_GLOW, "4*0", "", 0, "5 params needed"},
    {SECTION_EFX_GLOW, "0.5 0.5 0.5 2 4", "", 0, nullptr},
    {SECTION_EFX_GLOW, "0.5 0.5 0.5 256 8", "", 0, nullptr},
    {SECTION_EFX_GLOW, "0.5 0.5 0.5 257 8", "", 0, "gain 257 out of range (0 to 256)"},
    {SECTION_EFX_GLOW, "0.5 0.5 0.5 2000000000 8", "", 0, "gain 2e+09 out of range (0 to 256)"},
    {SECTION_EFX_GLOW, "0.5 0.5 0.5 2 4097", "", 0, "blur radius 4097 out of range (0 to 4096)"},
    {SECTION_EFX_BOX_BLUR, "-1", "", 0, "blur radius -1 out of range (0 to 4096)"},
    {SECTION_EFX_BOX_BLUR, "4096", "", 0, nullptr},
    {SECTION_EFX_HIGH_PASS_FILTER, "0 0 0 nan", "", 0, "gain nan out of range (0 to 256)"},
    {SECTION_EFX_HIGH_PASS_FILTER, "5*0", "", 0, "4 params needed"},
    {SECTION_EFX_HIGH_PASS_FILTER, "0 0 0 2", "", 0, nullptr},
    {SECTION_EFX_MOTION_BLUR, "1", "", 0, "2 params needed"},
    {SECTION_EFX_MOTION_BLUR, "0.5 0.9", "", 0, nullptr},
    {SECTION_EFX_MOTION_BLUR_ACCUM, "2*0", "", 0, "1 param needed"},
    {SECTION_EFX_MOTION_BLUR_ACCUM, "0.9", "", 0, nullptr},
    {SECTION_EFX_RADIAL_BLUR, "9*0", "", 0, "10 params needed"},
    {SECTION_EFX_RADIAL_BLUR, "10*0", "", 0, nullptr},
    {SECTION_EFX_RADIAL_BLUR, "256 9*0", "", 0, nullptr},
    {SECTION_EFX_RADIAL_BLUR, "257 9*0", "", 0, "step count 257 out of range (0 to 256)"},
    {SECTION_EFX_RADIAL_BLUR, "2000000000 9*0", "", 0, "step count 2e+09 out of range (0 to 256)"},
    {SECTION_EFX_RADIAL_GLOW, "0 0 0 1 257 9*0", "", 0, "step count 257 out of range (0 to 256)"},
    {SECTION_EFX_RADIAL_GLOW, "13*0", "", 0, "14 params needed"},
    {SECTION_EFX_RADIAL_GLOW, "14*0", "", 0, nullptr},
    {SECTION_EFX_RENDER_MESH, "2*0", "", 0, "3 params needed"},
    {SECTION_EFX_RENDER_MESH, "4 1 0", "", 0, nullptr},
    {SECTION_EFX_SWIRL, "4*0", "", 1, "3 params needed"},
    {SECTION_EFX_SWIRL, "0 1 0", "", 0, "1 spline needed"},
    {SECTION_EFX_SWIRL, "0 1 0", "", 2, "1 spline needed"},
    {SECTION_EFX_SWIRL, "0 1 0", "", 1, nullptr},
    {SECTION_EFX_VIEWPORT, "", "", 0, "1 or 2 splines needed"},
    {SECTION_EFX_VIEWPORT, "", "", 3, "1 or 2 splines needed"},
    {SECTION_EFX_VIEWPORT, "", "", 1, nullptr},
    {SECTION_EFX_VIEWPORT, "", "", 2, nullptr},
    {SECTION_BACKGROUND, "", "", 0, "1 string needed"},
    {SECTION_BACKGROUND, "", "a.tga|b.tga", 0, "1 string needed"},
    {SECTION_BACKGROUND, "", "missing.tga", 0, nullptr},
    {SECTION_CAMERA, "", "", 2, "0 or 1 splines needed"},
    {SECTION_CAMERA, "", "", 0, nullptr},
    {SECTION_CAMERA, "", "", 1, nullptr, 12},
    {SECTION_CAMERA, "", "", 1, nullptr, 13},
    {SECTION_CAMERA, "", "", 1, "spline 'missing.spl' has 11 channels, 12 or 13 needed", 11},
    {SECTION_CAMERA, "", "", 1, "spline 'missing.spl' has 14 channels, 12 or 13 needed", 14},
    {SECTION_CAMERA, "", "", 1, "spline 'missing.spl' has 16 channels, 12 or 13 needed", 16},
    {SECTION_IMAGE, "", "", 1, "1 string needed"},
    {SECTION_IMAGE, "", "missing.tga", 0, "1 spline needed"},
    {SECTION_IMAGE, "", "missing.tga", 2, "1 spline needed"},
    {SECTION_IMAGE, "", "missing.tga", 1, nullptr},
    {SECTION_IMAGE_2D, "", "", 0, "1 string needed"},
    {SECTION_IMAGE_2D, "", "missing.tga", 2, "Found 2 splines, but only needed 1"},
    {SECTION_IMAGE_2D, "", "missing.tga", 0, nullptr},
    {SECTION_IMAGE_2D, "", "missing.tga", 1, nullptr},
    {SECTION_IMAGE_MATRIX, "3 0", "missing.tga", 3, "3 params needed"},
    {SECTION_IMAGE_MATRIX, "3 0 0", "", 3, "1 string needed"},
    {SECTION_IMAGE_MATRIX, "3 0 0", "missing.tga", 2, "3 splines needed"},
    {SECTION_IMAGE_MATRIX, "3 0.5 0", "missing.tga", 3, "invalid modulation 0.5 (0 or 1)"},
    {SECTION_IMAGE_MATRIX, "3 1 0", "missing.tga", 3, nullptr},
    {SECTION_IMAGE_PART, "0", "missing.tga", 1, "2 params needed"},
    {SECTION_IMAGE_PART, "0 1", "", 1, "1 string needed"},
    {SECTION_IMAGE_PART, "0 1", "missing.tga", 0, "1 spline needed"},
    {SECTION_IMAGE_PART, "0 1", "missing.tga", 1, nullptr},
    {SECTION_LIGHT, "", "", 2, "1 param needed"},
    {SECTION_LIGHT, "0", "", 1, "2 splines needed"},
    {SECTION_LIGHT, "8", "", 2, "Invalid light index 8 (0 to 7)"},
    {SECTION_LIGHT, "-1", "", 2, "Invalid light index -1 (0 to 7)"},
    {SECTION_LIGHT, "nan", "", 2, "Invalid light index nan (0 to 7)"},
    {SECTION_LIGHT, "7.9", "", 2, nullptr},
    {SECTION_LIGHT, "-0.5", "", 2, nullptr},
    {SECTION_MACRO_BOX, "1 1", "sky.tga", 0, "3 params needed"},
    {SECTION_MACRO_BOX, "1 1 0", "", 0, "1 string needed"},
    {SECTION_MACRO_BOX, "257 1 0", "sky.tga", 0, "Found 257 copies, but at most 256 allowed"},
    {SECTION_MACRO_BOX, "1 1 0", "sky.tga", 0, nullptr},
    {SECTION_OBJECT_MORPH, "", "a.3ds|b.3ds|l.txt", 0, "1 param needed"},
    {SECTION_OBJECT_MORPH, "0", "a.3ds|b.3ds", 0, "at least 3 strings needed"},
    {SECTION_OBJECT_MORPH, "0", "a.3ds|b.3ds|l.txt|extra", 3, nullptr, 9},
    {SECTION_OBJECT_SHADER, "0 0", "data/|ship.3ds|l.txt", 0, "1 param needed"},
    {SECTION_OBJECT_SHADER, "0", "data/|ship.3ds", 0, "at least 3 strings needed"},
    {SECTION_OBJECT_SHADER, "0", "data/|ship.3ds|l.txt", 0, nullptr},
    {SECTION_OBJECT_SHADER, "0", "data/|ship.3ds|l.txt|extra", 2, nullptr, 9},
    {SECTION_OBJECT_SHADER, "0", "data/|ship.3ds|l.txt", 1, "spline 'missing.spl' has 8 channels, 9 needed", 8},
    {SECTION_OBJECT_MATRIX, "0 2", "d/|s.3ds|l.txt", 2, "3 params needed"},
    {SECTION_OBJECT_MATRIX, "0 2 0", "d/|s.3ds|l.txt|x", 2, "3 strings needed"},
    {SECTION_OBJECT_MATRIX, "0 2 0", "d/|s.3ds|l.txt", 1, "2 splines needed"},
    {SECTION_OBJECT_MATRIX, "0 2 0", "d/|s.3ds|l.txt", 2, nullptr, 9},
    {SECTION_OBJECT_MATRIX, "0 1000 0", "d/|s.3ds|l.txt", 2, nullptr, 9},
    {SECTION_OBJECT_MATRIX, "0 1001 0", "d/|s.3ds|l.txt", 2, "copy count 1001 out of range (0 to 1000)", 9},
    {SECTION_OBJECT_MATRIX, "0 2000000000 0", "d/|s.3ds|l.txt", 2, "copy count 2e+09 out of range (0 to 1000)", 9},
    {SECTION_OBJECT_MATRIX, "0 2 0", "d/|s.3ds|l.txt", 2, "spline 'missing.spl' has 8 channels, 9 needed", 8},
    {SECTION_PAINTEX, "", "p.tga|q.tga", 1, "1 param needed"},
    {SECTION_PAINTEX, "1", "p.tga", 1, "2 strings needed"},
    {SECTION_PAINTEX, "1", "p.tga|q.tga", 2, "1 spline needed"},
    {SECTION_PAINTEX, "1", "p.tga|q.tga", 1, nullptr},
    {SECTION_PARTICLE_MATRIX, "10 0 0", "p.tga", 3, "4 params needed"},
    {SECTION_PARTICLE_MATRIX, "10 0 0 1", "p.tga|q.tga", 3, "1 string needed"},
    {SECTION_PARTICLE_MATRIX, "10 0 0 1", "p.tga", 2, "3 splines needed"},
    {SECTION_PARTICLE_MATRIX, "10 2 0 1", "p.tga", 3, "invalid modulation 2 (0 or 1)"},
    {SECTION_PARTICLE_MATRIX, "10 1 0.5 1", "p.tga", 3, nullptr},
    {SECTION_PARTICLE_MATRIX, "-1 0 0 1", "p.tga", 3, "particle count out of range (0 to 4000000)"},
    {SECTION_PARTICLE_MATRIX, "4000001 0 0 1", "p.tga", 3, "particle count out of range (0 to 4000000)"},
    {SECTION_PARTICLE_MATRIX, "nan 0 0 1", "p.tga", 3, "particle count out of range (0 to 4000000)"},
    {SECTION_PARTICLE_MATRIX, "4000000.5 0 0 1", "p.tga", 3, nullptr},
    {SECTION_PARTICLE_MATRIX, "-0.9 0 0 1", "p.tga", 3, nullptr},
    {SECTION_PARTICLE_OBJECT, "1 1", "d/|s.3ds|p.tga", 2, "1 float needed"},
    {SECTION_PARTICLE_OBJECT, "1", "d/|s.3ds", 2, "3 strings needed"},
    {SECTION_PARTICLE_OBJECT, "1", "d/|s.3ds|p.tga", 1, "at least 2 splines needed"},
    {SECTION_PARTICLE_OBJECT, "1", "d/|s.3ds|p.tga", 4, nullptr},
    {SECTION_PARTICLE_TEX, "8*1", "s.tga|p.tga", 0, "9 params needed"},
    {SECTION_PARTICLE_TEX, "9*1", "s.tga", 0, "2 strings needed"},
    {SECTION_PARTICLE_TEX, "1 1 0 0 0 0 1 0 1", "s.tga|p.tga", 0, "invalid scatter range 0 (1 or more)"},
    {SECTION_PARTICLE_TEX, "1 1 0.9 0 0 0 1 0 1", "s.tga|p.tga", 0, "invalid scatter range 0.9 (1 or more)"},
    {SECTION_PARTICLE_TEX, "1 1 1 0 0 0 1 0 1", "s.tga|p.tga", 0, nullptr},
    {SECTION_PATHWAY, "4*1", "p.tga", 1, "5 params needed"},
    {SECTION_PATHWAY, "10 1 1 1 1", "", 1, "1 string needed"},
    {SECTION_PATHWAY, "10 1 1 1 1", "p.tga", 0, "1 spline needed"},
    {SECTION_PATHWAY, "10 1 1 1 1", "p.tga", 1, nullptr},
    {SECTION_PATHWAY, "0 1 1 1 1", "p.tga", 1, "particle rate must be above 0"},
    {SECTION_PATHWAY, "-2 1 1 1 1", "p.tga", 1, "particle rate must be above 0"},
    {SECTION_PATHWAY, "nan 1 1 1 1", "p.tga", 1, "particle rate must be above 0"},
    // 4.5 seconds
    {SECTION_PATHWAY, "888890 1 1 1 1", "p.tga", 1, "particle count out of range (0 to 4000000)"},
    {SECTION_PATHWAY, "inf 1 1 1 1", "p.tga", 1, "particle count out of range (0 to 4000000)"},
    {SECTION_PATHWAY, "888888 1 1 1 1", "p.tga", 1, nullptr},
    {SECTION_RAY, "1", "", 2, "2 params needed"},
    {SECTION_RAY, "1 10", "", 1, "2 splines needed"},
    {SECTION_RAY, "1 -1", "", 2, "segment count out of range (1 to 1000000)"},
    {SECTION_RAY, "0 0.5", "", 2, "segment count out of range (1 to 1000000)"},
    {SECTION_RAY, "0 1000001", "", 2, "segment count out of range (1 to 1000000)"},
    {SECTION_RAY, "1 10", "", 2, nullptr},
    {SECTION_RAY, "0 1000000.5", "", 2, nullptr},
    {SECTION_SOUND, "", "", 0, "1 string needed"},
    {SECTION_SOUND, "", "a.mp3|b.mp3", 0, "1 string needed"},
    {SECTION_SOUND, "", "music.mp3", 0, nullptr},
    {SECTION_TEXT, "", "font.tga|Hello", 2, "1 or 2 params needed"},
    {SECTION_TEXT, "0 1 1", "font.tga|Hello", 2, "1 or 2 params needed"},
    {SECTION_TEXT, "0 -0.5", "font.tga|Hello", 2, "advance -0.5 out of range (0 to 10)"},
    {SECTION_TEXT, "0 nan", "font.tga|Hello", 2, "advance nan out of range (0 to 10)"},
    {SECTION_TEXT, "0", "font.tga", 2, "at least 2 strings needed"},
    {SECTION_TEXT, "0", "font.tga|Hello", 1, "2 splines needed"},
    {SECTION_TEXT, "3", "font.tga|Hello", 2, "alignment 3 is none of 0 (left), 1 (centre), 2 (right)"},
    {SECTION_TEXT, "0.5", "font.tga|Hello", 2, "alignment 0.5 is none of 0 (left), 1 (centre), 2 (right)"},
    {SECTION_TEXT, "1", "font.tga|Hello|world", 2, nullptr},
    {SECTION_TEXT, "2 0.6", "font.tga|Hello", 2, nullptr},
};

// Splits the text on whitespace. Each word is either one number or "N*v", which stands for N
// copies of v.
static std::vector<float> loadCaseParams(const char* text) {
    std::vector<float> values;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        size_t star = word.find('*');
        // The part before '*' goes through atoi, so a zero, negative or non-numeric count pushes
        // no values.
        int copies = star == std::string::npos ? 1 : atoi(word.substr(0, star).c_str());
        // strtof also accepts "nan" and "inf", which the light, particle and pathway cases depend
        // on. A word with no leading number yields 0.
        float value = strtof(star == std::string::npos ? word.c_str() : word.c_str() + star + 1, nullptr);
        for (int i = 0; i < copies; i++) values.push_back(value);
    }
    return values;
}

// A section of the case's type on layer 3 from 2 to 6.5, made current.
static Section* loadCaseSection(const LoadCase& c) {
    // The fixed layer 3 and times 2 to 6.5 reappear in every expected error prefix as "(3,
    // 2.000000 -> 6.500000)". The duration of 4.5 is the difference between them, and it is also
    // given to each spline below.
    Section* s = sectionCreate(c.type);
    s->layer = 3;
    s->startTime = 2.0f;
    s->endTime = 6.5f;
    s->duration = 4.5f;
    std::vector<float> params = loadCaseParams(c.params);
    // Appends the values in order, raising paramCount with each one.
    for (float value : params) s->params[s->paramCount++] = value;
    std::string strings = c.strings;
    // Splits on '|'. For "a.tga|b.tga" the first bar is at 5, giving "a.tga"; from becomes 6, no
    // further bar is found, so the end (11) gives "b.tga"; from becomes 12, which exceeds 11 and
    // ends the loop. The `<=` lets a trailing '|' add a last empty string, and the emptiness test
    // keeps "" from adding one.
    for (size_t from = 0; !strings.empty() && from <= strings.size();) {
        size_t bar = strings.find('|', from);
        if (bar == std::string::npos) bar = strings.size();
        // Each string is strdup'd, so the section holds its own copies rather than pointers into
        // the temporary std::string.
        s->strings[s->stringCount++] = strdup(strings.substr(from, bar - from).c_str());
        from = bar + 1;
    }
    // the loading phase would read the files; a load that evaluates its splines gets zeros
    static SplineKey zeroKey = {};
    // There is one static spline per channel count, so a pointer stored in the section outlives
    // this call. The array has SPLINE_MAX_CHANNELS + 1 slots so that index SPLINE_MAX_CHANNELS is
    // valid.
    static Spline zeroSplines[SPLINE_MAX_CHANNELS + 1];
    // A channel count of 0 falls back to SPLINE_MAX_CHANNELS, the value that cases without a
    // channel check get.
    Spline* zeroSpline = &zeroSplines[c.channels ? c.channels : SPLINE_MAX_CHANNELS];
    *zeroSpline = {&zeroKey, 1, 1.0f, c.channels ? c.channels : SPLINE_MAX_CHANNELS};
    // Every slot shares the same spline. The name "missing.spl" is what the channel messages
    // quote, and the duration copies the section's 4.5 seconds.
    for (int i = 0; i < c.splines; i++) {
        s->splines[s->splineCount] = zeroSpline;
        s->splineFiles[s->splineCount] = strdup("missing.spl");
        s->splineDurations[s->splineCount++] = s->duration;
    }
    // Load handlers take no arguments and find their section through this global, so it must be
    // set before load() is called.
    currentSection = s;
    return s;
}

// The whole error line, as a regular expression: nothing may follow the message on its line.
static std::string loadCaseErrorPattern(const LoadCase& c) {
    // Builds the exact line the type must print, for example "Error: efxAccum (3, 2.000000 ->
    // 6.500000): 3 params needed".
    std::string text = std::string("Error: ") + sectionTypes[c.type].name + " (3, 2.000000 -> 6.500000): " +
                       c.message;
    std::string pattern;
    // Escapes each regex metacharacter, so "(3, 2.000000" becomes "\(3, 2\.000000" and matches
    // literally.
    for (char ch : text) {
        if (strchr("\\^$.|?*+()[]{}", ch)) pattern += '\\';
        pattern += ch;
    }
    // Requiring a newline or the end of output after the message rejects a longer message that
    // merely begins with the expected one.
    return pattern + "(\n|$)";
}

// Every count message the table gives for the type, as it would appear on standard error.
static ::testing::Matcher<const std::string&> noCountMessageOf(int type) {
    // Collects one Not(HasSubstr) matcher per failing case of the type. A passing case must then
    // print none of its type's count messages, even when it stops later for another reason.
    std::vector<::testing::Matcher<const std::string&>> matchers;
    for (const LoadCase& c : loadCases)
        if (c.type == type && c.message) matchers.push_back(Not(HasSubstr(std::string("): ") + c.message)));
    return ::testing::AllOfArray(matchers);
}

// Fatal errors must not wait on a message box; sound and the accumulation buffer are on unless a
// test turns them off. The previous values come back afterwards.
class LoadChecks : public ::testing::Test {
protected:
    // Copied when the fixture is constructed, before SetUp changes anything. googletest builds a
    // fresh fixture for every test, so each test restores the state it started from.
    Engine savedEngine = engine;
    Config savedConfig = config;
    void SetUp() override {
        engine.batch = 1;
        // Sound and the accumulation buffer default to on; single tests switch one off in their
        // body, after SetUp has run.
        config.sound = 1;
        config.gl_accum = 1;
    }
    void TearDown() override {
        // Restores the parent process. Changes made inside the forked death-test children never
        // reach it anyway.
        engine = savedEngine;
        config = savedConfig;
    }
};

// Joins the fixture with the parameter interface, so every table row runs with the same SetUp and
// TearDown.
class LoadCountChecks : public LoadChecks, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadCountChecks, StopsWithTheExactMessageOrGetsPast) {
    const LoadCase& c = GetParam();
    // Looked up in the parent before the fork; the child calls it through this pointer.
    SectionHandler load = sectionTypes[c.type].load;
    // as the loading phase does: the splines' channel counts (where the case gives them), then the
    // type's load handler
    const bool channels = c.channels != 0;
    // A failing case must end with exit code 1 and print its exact line. A load that returns
    // normally reaches exit(0) and fails the expectation.
    if (c.message) {
        EXPECT_EXIT({ loadCaseSection(c); if (channels) sectionCheckSplineChannels(); load(); exit(0); },
                    ::testing::ExitedWithCode(1), ::testing::ContainsRegex(loadCaseErrorPattern(c)));
    } else {
        // Copied into a local so the lambda below can capture it by value.
        int type = c.type;
        // exit code 1 is allowed only for a later failure such as a missing file
        auto exitedNormally = [type](int status) {
            return WIFEXITED(status) &&
                   (WEXITSTATUS(status) == 0 || (WEXITSTATUS(status) == 1 && loadReadsFiles(type)));
        };
        // Besides the exit status, standard error must hold none of the type's count messages.
        EXPECT_EXIT({ loadCaseSection(c); if (channels) sectionCheckSplineChannels(); load(); exit(0); }, exitedNormally,
                    noCountMessageOf(c.type));
    }
}

// The test name is the type name plus the row's table index. The first efxAccum row, after seven
// efxRepeat rows, becomes "efxAccum_7". The names use only letters and digits, as googletest
// requires.
static std::string loadCaseName(const ::testing::TestParamInfo<LoadCase>& info) {
    return std::string(sectionTypes[info.param.type].name) + "_" + std::to_string(info.index);
}

// Runs StopsWithTheExactMessageOrGetsPast once for each row of loadCases.
INSTANTIATE_TEST_SUITE_P(AllTypes, LoadCountChecks, ::testing::ValuesIn(loadCases), loadCaseName);

// With no params at all, the expected message is the missing buffer rather than "1 param needed".
// So the buffer check must come before the count check.
TEST_F(LoadChecks, MotionBlurAccumReportsTheMissingBufferFirst) {
    config.gl_accum = 0;
    // No channel check is run here, matching a case with channels left at 0.
    LoadCase c = {SECTION_EFX_MOTION_BLUR_ACCUM, "", "", 0, "accum buffer is not active"};
    EXPECT_EXIT({ loadCaseSection(c); sectionTypes[c.type].load(); exit(0); },
                ::testing::ExitedWithCode(1), ::testing::ContainsRegex(loadCaseErrorPattern(c)));
}

// With sound off, a section with no strings must exit 0, where the same section with sound on
// fails with "1 string needed". The empty pattern accepts any output, so only the exit code is
// checked.
TEST_F(LoadChecks, SoundOffLoadsWithoutAFile) {
    config.sound = 0;
    LoadCase c = {SECTION_SOUND, "", "", 0, nullptr};
    EXPECT_EXIT({ loadCaseSection(c); sectionTypes[c.type].load(); exit(0); },
                ::testing::ExitedWithCode(0), "");
}

// efxRepeat keeps its schedule (memory) and takes the picture kind of a type it repeats.
TEST(Registry, RepeatTakesThePictureKindOfWhatItRepeats) {
    // Inner type name given to efxRepeat, and the state kind expected for the repeat section.
    struct Case {
        const char* inner;
        int kind;
    } cases[] = {{"efxMotionBlur", SECTION_STATE_PICTURE}, {"efxmotionblurACCUM", SECTION_STATE_PICTURE},
                 {"ray", SECTION_STATE_MEMORY}, {"image", SECTION_STATE_MEMORY}, {"nothing", SECTION_STATE_MEMORY}};
    // Each case builds a zeroed section holding only the type and its first string. Motion blur
    // names in any letter case give the picture kind; every other inner name, including the
    // unknown "nothing", gives memory.
    for (const Case& c : cases) {
        Section repeat = {};
        repeat.type = SECTION_EFX_REPEAT;
        // The literal is stored through a cast; the section lives on the stack and is never freed.
        repeat.strings[0] = (char*)c.inner;
        repeat.stringCount = 1;
        EXPECT_EQ(sectionStateKindOf(&repeat), c.kind) << c.inner;
    }
    // A plain ray section with no strings also reports the memory kind.
    Section ray = {};
    ray.type = SECTION_RAY;
    EXPECT_EQ(sectionStateKindOf(&ray), SECTION_STATE_MEMORY);
}
