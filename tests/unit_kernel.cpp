// Command line, reporting, screen geometry, extension names and the random generator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/report.h"
#include "kernel/engine.h"
#include "kernel/timeline.h"
#include "platform/glext.h"
#include "platform/video.h"
#include "resources/random.h"

namespace {

// A later argument that does not start with "--" sets dataDirectory, and "--batch" sets batch
// wherever it appears. Otherwise the directory is argv[0] up to its last '/' or '\\'. With no
// separator it is ".", and "/orvanel" keeps the root as "/".
TEST(Arguments, DataDirectoryComesFromTheFirstPlainArgumentOrTheExecutable) {
    struct Case {
        std::vector<const char*> argv;
        const char* directory;
        int batch;
    } cases[] = {
        {{"/opt/demos/x/orvanel"}, "/opt/demos/x", 0},
        {{"orvanel"}, ".", 0},
        {{"C:\\demos\\x\\engine.exe"}, "C:\\demos\\x", 0},
        {{"/orvanel"}, "/", 0},
        {{"./orvanel", "first", "second"}, "first", 0},
        {{"./build/orvanel", "--batch"}, "./build", 1},
        {{"orvanel", "--batch", "demo"}, "demo", 1},
        {{"orvanel", "demo", "--batch"}, "demo", 1},
    };
    for (const Case& c : cases) {
        // parseArguments writes into the global engine, so each case starts from zero. The reset
        // after the loop keeps later tests from seeing the last case.
        engine = {};
        std::vector<char*> argv;
        // Copying into a vector of char* matches parseArguments' parameter type; the literals
        // themselves stay as they are.
        for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
        parseArguments((int)argv.size(), argv.data());
        EXPECT_STREQ(engine.dataDirectory, c.directory) << c.argv[0];
        EXPECT_EQ(engine.batch, c.batch) << c.argv[0];
        EXPECT_EQ(engine.argc, (int)argv.size());
    }
    engine = {};
}

TEST(Reporting, WarningCarriesTheDemoTime) {
    demoClock.demoTime = 12.345f;
    testing::internal::CaptureStderr();
    logWarning("Error in OpenGL: %s", "invalid enumerant");
    // The demo time is shown with two decimals, 12.345 as 12.35, ahead of the quoted message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: second 12.35, message 'Error in OpenGL: invalid enumerant'\n");
    demoClock.demoTime = 0.0f;
}

TEST(Reporting, LongMessagesAreCutAt1023Characters) {
    engine = {};
    engine.batch = 1;
    std::string longText(5000, 'x');
    // EXPECT_EXIT runs the call in a child process with batch set and expects exit code 1. Stderr
    // is matched as a regular expression, and "$" anchors it, so exactly 1023 characters of the
    // 5000 must remain.
    EXPECT_EXIT(fatalError("%s", longText.c_str()), testing::ExitedWithCode(1),
                "Error: " + std::string(1023, 'x') + "\n$");
    // The dots and parentheses are escaped because the expected output is a regular expression.
    EXPECT_EXIT(scriptError("Invalid start", "./a.kvs", 7), testing::ExitedWithCode(1),
                "Error: Invalid start \\(file '\\./a\\.kvs', line 7\\)");
}

TEST(Reporting, BenchmarkScoreIsShownBeforeTheError) {
    engine = {};
    engine.batch = 1;
    config.bench = 1;
    demoClock.demoTime = 10.0f;
    demoClock.frameCount = 600;
    // The score line must come before the error line in stderr.
    EXPECT_EXIT(fatalError("boom"), testing::ExitedWithCode(1), "Benchmark: Score: 10000.00\nError: boom\n");
    // Restoring bench and the clock keeps this state out of later tests.
    config.bench = 0;
    demoClock = {};
}

TEST(Geometry, FollowsTheVideoVariables) {
    struct Case {
        int width, height, rttWidth, rttHeight, panoramic, lowQuality;
        int x, y, w, h;
        float maxS, maxT;
        int stretch;
    } cases[] = {
        {640, 480, 1024, 512, 1, 0, 0, 60, 640, 360, 0.625f, 0.703125f, -1},
        {1024, 768, 1024, 1024, 1, 0, 0, 96, 1024, 576, 1.0f, 0.5625f, -1},
        {640, 480, 1024, 512, 0, 0, 0, 0, 640, 480, 0.625f, 0.9375f, -1},
        {640, 480, 512, 256, 1, 1, 0, 0, 512, 256, 1.0f, 1.0f, 360},
        {800, 600, 1024, 512, 1, 1, 0, 0, 1024, 512, 1.0f, 1.0f, 450},
    };
    for (const Case& c : cases) {
        setVideoDefaults();
        config.gl_width = c.width;
        config.gl_height = c.height;
        config.gl_rttWidth = c.rttWidth;
        config.gl_rttHeight = c.rttHeight;
        config.gl_panoramic = c.panoramic;
        config.gl_lowquality = c.lowQuality;
        // aspectRatio is set alongside panoramic so the geometry sees a ratio that agrees with the
        // flag.
        aspectRatio = c.panoramic ? 16.0f / 9.0f : 4.0f / 3.0f;
        videoComputeGeometry();
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(viewX, c.x);
        EXPECT_EQ(viewY, c.y);
        EXPECT_EQ(viewWidth, c.w);
        EXPECT_EQ(viewHeight, c.h);
        EXPECT_FLOAT_EQ(texCoordMaxS, c.maxS);
        EXPECT_FLOAT_EQ(texCoordMaxT, c.maxT);
        if (c.stretch >= 0) {
            EXPECT_EQ(stretchHeight, c.stretch);
        }
    }
    // setVideoDefaults puts back the defaults this loop overwrote, for the tests that follow.
    setVideoDefaults();
}

// Names are separated by spaces, commas, tabs or newlines, and only whole names match. A prefix
// such as GL_ARB_multi does not match, and an empty name or a null list gives false.
TEST(Extensions, NamesMatchWholeWordsOnly) {
    const char* list = "GL_ARB_texture_env_add_extra GL_EXT_blend_subtract,GL_ARB_multitexture\tGL_SGIS_generate_mipmap\n";
    EXPECT_FALSE(extensionListHas(list, "GL_ARB_texture_env_add"));
    EXPECT_TRUE(extensionListHas(list, "GL_ARB_texture_env_add_extra"));
    EXPECT_TRUE(extensionListHas(list, "GL_EXT_blend_subtract"));
    EXPECT_TRUE(extensionListHas(list, "GL_ARB_multitexture"));
    EXPECT_TRUE(extensionListHas(list, "GL_SGIS_generate_mipmap"));
    EXPECT_FALSE(extensionListHas(list, "GL_ARB_multi"));
    EXPECT_FALSE(extensionListHas(list, ""));
    EXPECT_FALSE(extensionListHas(nullptr, "GL_ARB_multitexture"));
}

TEST(Random, DefaultSeedsGiveTheKnownSequence) {
    randomSeed(0, 0);
    // Seeds 0, 0 give this fixed sequence, so reseeding with the same values must repeat its first
    // value.
    EXPECT_EQ(randomNext(), 1724332705u);
    EXPECT_EQ(randomNext(), 3976122u);
    EXPECT_EQ(randomNext(), 3039582326u);
    randomSeed(0, 0);
    EXPECT_EQ(randomNext(), 1724332705u);
    resetClock();  // the clock reset reseeds too
    EXPECT_EQ(randomNext(), 1724332705u);
}

}  // namespace
