// The engine from start to end: start-up trace, exit codes, window, driver reports.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

const char* SHORT_RUN = "sound 0\nrecord 1\nrecord_fps 25\n";

// A demo directory with the loading pictures and the given scripts.
struct Demo {
    TempDir dir;
    explicit Demo(const std::vector<std::pair<std::string, std::string>>& scripts) {
        writeLoadingPictures(dir.path);
        for (auto& script : scripts) dir.write(script.first, script.second);
    }
};

std::string parseTrace(const std::string& path, const std::vector<std::string>& lines) {
    std::string trace = "    dkernel:loadScriptFile: Opening script file " + path + "... done.\n";
    for (size_t i = 0; i < lines.size(); i++)
        trace += "    Parsing file " + path + " Line " + std::to_string(i + 1) + "... " + lines[i];
    return trace;
}

TEST(Spine, StartUpTraceIsExactForTwoScriptsOneInASubDirectory) {
    std::string top = std::string(SHORT_RUN) + "demo_end 0.1\n";
    Demo demo({{"main.kvs", top}, {"sub/load.kvs", loadingSectionScript()}});
    std::string mainTrace = parseTrace("./main.kvs", {"done.\n", "done.\n", "done.\n", "done.\n"});
    std::string subTrace = parseTrace("./sub/load.kvs",
                                      {"section name: loading created\n", "section start: 1000.000000\n",
                                       "section end: 1001.000000\n", "8 parameters found\n", "9 parameters found\n",
                                       "found string \"loading/back.tga\"\n", "found string \"loading/front.tga\"\n"});
    // the scan follows the order in which the directory lists its entries
    std::string scripts;
    DIR* listing = opendir(demo.dir.path.c_str());
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name == "main.kvs") scripts += mainTrace;
        if (name == "sub") scripts += subTrace;
    }
    closedir(listing);

    RunResult run = runOrvanel(demo.dir.path);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "Starting up...\nGot arguments\ndkernel: variables inited.\nOpenGL environment created.\n" +
                           scripts + "Scripts loaded\nScripts Loaded.\nConfig Dialog executed.\n");
    EXPECT_EQ(run.out, "");
}

TEST(Spine, FatalErrorsExitWithCodeOneAndTheMessage) {
    struct Case {
        const char* name;
        std::string script;
        std::string expectedEnd;
    } cases[] = {
        {"unknown keyword", "sound 0\n[background]\nstart 0\nend 5\nbogus 1\n",
         "Examined line: \"bogus 1\n\" but Error: unknown section variable was found (file './x.kvs', line 5)\n"},
        {"no loading section", "sound 0\ndemo_end 1\n", "Error: Loading section not found\n"},
        {"loading section short of params", "sound 0\n[loading]\nparam 1 2 3\nstring a.tga\nstring b.tga\n",
         "Error: loading (0, 0.000000 -> 0.000000): 17 params needed\n"},
        {"missing loading picture",
         "sound 0\n[loading]\nparam 1 1 1 1 0 0 1 1 1 1 1 1 0 0 1 1 0.01\nstring none.tga\nstring none.tga\n",
         "Error: Error loading 'none.tga': "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("x.kvs", c.script);
        RunResult run = runOrvanel(dir.path);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.expectedEnd), std::string::npos) << run.err;
    }
}

TEST(Spine, UnknownSwitchIsRefused) {
    TempDir dir;
    RunResult run = runOrvanel(dir.path, {"--batch", "--fast"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Error: Unknown switch '--fast'"), std::string::npos) << run.err;
}

TEST(Spine, RunsFramesInA640By480WindowAndEndsAtDemoEnd) {
    Demo demo({{"demo.kvs", std::string(SHORT_RUN) + "demo_end 1.02\n" + loadingSectionScript()}});
    RunResult run = runOrvanel(demo.dir.path);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> frames = recordedFrames(demo.dir.path);
    // 25 frames a second from 0 to 1.04, the first frame past demo_end not drawn
    ASSERT_EQ(frames.size(), 26u);
    EXPECT_EQ(frames.front(), demo.dir.path + "/video/00000000.tga");
    EXPECT_EQ(frames.back(), demo.dir.path + "/video/00000025.tga");
    Picture first = readTgaPicture(frames.front());
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 480);
    for (size_t i = 0; i < first.rgb.size(); i++) ASSERT_EQ(first.rgb[i], 0) << "an empty demo draws black";
}

TEST(Spine, DriverReportListsTheExtensions) {
    Demo demo({{"demo.kvs", std::string(SHORT_RUN) + "demo_end 0.05\ngl_info 1\n" + loadingSectionScript()}});
    RunResult run = runOrvanel(demo.dir.path);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find("\n============================================================\nOpenGL driver information\n"
                           "vendor: "),
              0u)
        << run.out;
    EXPECT_NE(run.out.find("standard extensions:\n"), std::string::npos);
    EXPECT_NE(run.out.find("\n   GL_ARB_multitexture\n"), std::string::npos);
    EXPECT_NE(run.out.find("\n   GL_SGIS_generate_mipmap\n"), std::string::npos);
    EXPECT_NE(run.out.find("WGL extensions:\n"), std::string::npos);
    EXPECT_EQ(run.out.find("GL_ARB_multitexture: "), std::string::npos) << "the yes/no list is a debug trace";
}

TEST(Spine, DebugTraceShowsRequiredExtensionsAndTheLoadingPhase) {
    // with debug the demo pauses at its end instead of quitting, so loop keeps it going and
    // the test ends it with the close request
    Demo demo({{"demo.kvs", std::string("sound 0\ndebug 1\ndemo_end 0.5\nloop 1\ndemo_name spine-debug\n") +
                                loadingSectionScript()}});
    RunResult run = runOrvanel(demo.dir.path, {"--batch"}, 120,
                               windowDriver("spine-debug", waitForOutput("main demo loop!") +
                                                                  "xdotool key --window $WIN Escape"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"GL_ARB_multitexture", "GL_ARB_texture_cube_map", "GL_ARB_texture_env_add",
                             "GL_ARB_texture_env_combine", "GL_EXT_blend_subtract", "GL_SGIS_generate_mipmap"})
        EXPECT_NE(run.out.find(std::string("\n") + name + ": yes\n"), std::string::npos) << name << "\n" << run.out;
    EXPECT_NE(run.out.find("WGL_EXT_extensions_string: no\nWGL_ARB_pbuffer... : no\n"), std::string::npos);
    EXPECT_NE(run.out.find("Maximum texture size: "), std::string::npos);
    const std::string rule = "============================================================\n";
    size_t start = run.out.find("\n" + rule + "loading: start\nloading: section setup complete, ");
    size_t loop = run.out.find("\n" + rule + "main demo loop!\n\n" + rule);
    EXPECT_NE(start, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("loading: 36 sections to be preloaded\n"), std::string::npos);
    EXPECT_NE(run.out.find("loading: 0 sections to be loaded\n\nloading: sections loaded, "), std::string::npos);
    EXPECT_LT(start, loop);
    EXPECT_NE(loop, std::string::npos);
}

}  // namespace
