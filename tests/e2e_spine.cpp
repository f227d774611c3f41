// The engine from start to end: start-up trace, exit codes, window, driver reports.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/section.h"
#include "e2e_support.h"
#include "test_support.h"

namespace {

// Variable lines that every demo in these tests starts with: no sound, and frames recorded at 25 a
// second into the data directory's video folder.
const char* SHORT_RUN = "sound 0\nrecord 1\nrecord_fps 25\n";

// A demo directory with the loading pictures and the given scripts.
struct Demo {
    // The pictures are written before the scripts. Each pair is a path relative to the directory,
    // then that script's text.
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
    // Four lines: the three of SHORT_RUN and demo_end. Each one is reported as plain "done.".
    std::string top = std::string(SHORT_RUN) + "demo_end 0.1\n";
    Demo demo({{"main.kvs", top}, {"sub/load.kvs", loadingSectionScript()}});
    std::string mainTrace = parseTrace("./main.kvs", {"done.\n", "done.\n", "done.\n", "done.\n"});
    // The seven reports match, in order, the seven lines of loadingSectionScript(). The two param
    // lines give 8 and 9 values.
    std::string subTrace = parseTrace("./sub/load.kvs",
                                      {"section name: loading created\n", "section start: 1000.000000\n",
                                       "section end: 1001.000000\n", "8 parameters found\n", "9 parameters found\n",
                                       "found string \"loading/back.tga\"\n", "found string \"loading/front.tga\"\n"});
    // the scan reads in name order: main.kvs before sub/
    std::string scripts = mainTrace + subTrace;

    RunResult run = runOrvanel(demo.dir.path);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // All of standard error is compared, not searched, so any added or reordered start-up line
    // fails here.
    EXPECT_EQ(run.err, "Starting up...\nGot arguments\ndkernel: variables inited.\nOpenGL environment created.\n" +
                           scripts + "Scripts loaded\nScripts Loaded.\nConfig Dialog executed.\n");
    // Without gl_info or debug, the engine writes nothing to standard output.
    EXPECT_EQ(run.out, "");
}

TEST(Spine, FatalErrorsExitWithCodeOneAndTheMessage) {
    struct Case {
        const char* name;
        std::string script;
        std::string expectedEnd;
    } cases[] = {
        {"unknown keyword", "sound 0\n[background]\nstart 0\nend 5\nbogus 1\n",
         "Examined line: \"bogus 1\n\" but \nError: unknown section variable 'bogus' was found (file './x.kvs', line 5)\n"},
        {"no loading section", "sound 0\ndemo_end 1\n", "Error: Loading section not found\n"},
        {"loading section short of params", "sound 0\n[loading]\nparam 1 2 3\nstring a.tga\nstring b.tga\n",
         "Error: loading (0, 0.000000 -> 0.000000): 17 params needed (file './x.kvs', line 2)\n"},
        {"missing loading picture",
         "sound 0\n[loading]\nparam 1 1 1 1 0 0 1 1 1 1 1 1 0 0 1 1 0.01\nstring none.tga\nstring none.tga\n",
         "Error: loading (0, 0.000000 -> 0.000000): Error loading 'none.tga': file not found (file './x.kvs', line "
         "2)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh directory with only x.kvs: no loading pictures and no font. A
        // case that gets past parsing would fail on the pictures instead.
        TempDir dir;
        dir.write("x.kvs", c.script);
        RunResult run = runOrvanel(dir.path);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.expectedEnd), std::string::npos) << run.err;
    }
}

TEST(Spine, UnknownSwitchIsRefused) {
    TempDir dir;
    // --batch is valid, so the refusal comes from the second switch alone.
    RunResult run = runOrvanel(dir.path, {"--batch", "--fast"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Error: Unknown switch '--fast'"), std::string::npos) << run.err;
}

// A data directory that cannot be entered, or a switch the engine does not know, ends the start
// with the reason; the scripts of the directory the engine was started in are never read.
TEST(Spine, BadDataDirectoryOrSwitchIsFatalBeforeAnyScript) {
    // A complete demo that asks to record. Reading its script would show up as "loadScriptFile" in
    // standard error, and recording would leave frames in video/.
    Demo here({{"demo.kvs", std::string(SHORT_RUN) + "demo_end 0.1\n" + loadingSectionScript()}});
    // A plain file, used below as a data directory that cannot be entered.
    here.dir.write("notes.txt", "not a directory");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--batch", "/no/such/dir"}, "Error: Cannot enter data directory '/no/such/dir': No such file or directory\n"},
        {{"--batch", "notes.txt"}, "Error: Cannot enter data directory 'notes.txt': Not a directory\n"},
        {{"-h", "--batch"}, "Error: Unknown switch '-h' (orvanel --help lists the switches)\n"},
        {{"--batch", "--start", "soon"}, "Error: --start needs a number of seconds, 0 or more (got 'soon')\n"},
        {{"--batch", "--start", "-1"}, "Error: --start needs a number of seconds, 0 or more (got '-1')\n"},
        {{"--batch", "--record-raw", ""}, "Error: --record-raw needs a file name, or - for standard output\n"},
        {{"--batch", "--record-raw", "/no/such/dir/frames.raw"},
         "Error: Cannot open '/no/such/dir/frames.raw' for the raw frames: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        // Labels each case by its second argument. This is not unique across cases, but the
        // failure message also prints standard error.
        SCOPED_TRACE(c.arguments[1]);
        RunResult run = runOrvanel(here.dir.path, c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // No script was opened, not even the one in the directory the engine started in.
        EXPECT_EQ(run.err.find("loadScriptFile"), std::string::npos) << run.err;
        // The first recorded frame is absent, so no frame was drawn before the refusal.
        EXPECT_NE(access(here.dir.file("video/00000000.tga").c_str(), F_OK), 0);
    }
}

TEST(Spine, HelpAndVersionAnswerAndExitZero) {
    TempDir dir;
    // --help needs no data and no --batch. It writes its text to standard output.
    RunResult help = runOrvanel(dir.path, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* part : {"Usage: orvanel [--batch] [--live] [--start SECONDS] [--frames FIRST-LAST] [--record-raw FILE] [DIR]",
                             "--batch", "--live", "--start SECONDS", "--frames FIRST-LAST", "--record-raw FILE", "--describe",
                             "--help", "--version", "Exit code 0", "1 on any error", "README.md",
                             "docs/sections.md"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
    EXPECT_EQ(help.err, "");
    RunResult version = runOrvanel(dir.path, {"--batch", "--version"});
    EXPECT_EQ(version.exitCode, 0);
    // rfind at position 0 is a prefix test: the output starts with "orvanel " and ends in a
    // newline. This holds even with --batch given first.
    EXPECT_TRUE(version.out.rfind("orvanel ", 0) == 0 && version.out.back() == '\n') << version.out;
    EXPECT_EQ(version.err, "");
}

// Names whose listing order (hash order on ext4, newest first on tmpfs) differs from their
// name order are read in name order, capitals first.
TEST(Spine, ScriptsAreReadInNameOrder) {
    Demo demo({{"demo.kvs", std::string(SHORT_RUN) + "demo_end 0.05\n" + loadingSectionScript()}});
    std::vector<std::string> names;
    // Sixteen one-letter names, a to p. With "demo.kvs", "Z-upper.kvs" and the directory "m",
    // these are the entries whose listing order is checked.
    for (char c = 'a'; c <= 'p'; c++) names.push_back(std::string(1, c) + "-part.kvs");
    names.push_back("Z-upper.kvs");
    names.push_back("m/inner.kvs");
    for (const std::string& name : names) demo.dir.write(name, "; part\n");
    std::vector<std::string> listed;
    DIR* listing = opendir(demo.dir.path.c_str());
    while (dirent* entry = readdir(listing))
        if (strstr(entry->d_name, ".kvs") || strcmp(entry->d_name, "m") == 0) listed.push_back(entry->d_name);
    closedir(listing);
    // byte order: capitals first, "d-part" before "demo", the directory "m" before "m-part.kvs"
    std::vector<std::string> expected = {"./Z-upper.kvs"};
    // Builds the expected byte order of entry names. "demo" comes between "d-part" and "e-part"
    // because '-' (0x2D) sorts before 'e'. "m" comes before "m-part.kvs" because it is a prefix of
    // it. Comparing whole paths would put "./m/inner.kvs" after "./m-part.kvs", since '/' is 0x2F.
    for (char c = 'a'; c <= 'p'; c++) {
        if (c == 'e') expected.push_back("./demo.kvs");
        if (c == 'm') expected.push_back("./m/inner.kvs");
        expected.push_back(std::string("./") + c + "-part.kvs");
    }
    // the listing's own order must differ, or the test shows nothing
    std::vector<std::string> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    // ASSERT, not EXPECT: if the file system already lists in name order, the test stops rather
    // than pass without proof.
    ASSERT_NE(listed, sorted);

    RunResult run = runOrvanel(demo.dir.path);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> read;
    const std::string marker = "Opening script file ";
    // Each "Opening script file" line gives one path: the text between the marker and the
    // following "... ".
    for (size_t at = run.err.find(marker); at != std::string::npos; at = run.err.find(marker, at + 1)) {
        size_t start = at + marker.size();
        read.push_back(run.err.substr(start, run.err.find("... ", start) - start));
    }
    EXPECT_EQ(read, expected);
}

// A damaged archive is named, with the member and the reason, before the loader's own error.
TEST(Spine, DamagedArchiveIsNamedBeforeTheLoadError) {
    // The background names "pack/sky.tga". The text file pack.dat stands where that member would
    // be looked up, so the engine reports it as a damaged archive.
    Demo demo({{"demo.kvs", std::string(SHORT_RUN) + "demo_end 0.1\n" + loadingSectionScript() +
                                "[background]\nstart 0\nend 1\nstring pack/sky.tga\n"}});
    demo.dir.write("pack.dat", "a text file standing where the archive should be\n");
    RunResult run = runOrvanel(demo.dir.path);
    EXPECT_EQ(run.exitCode, 1);
    // The warning must name the archive, then the member inside it, and must come at second 0.00.
    size_t warning = run.err.find("Warning: second 0.00, message 'Damaged archive 'pack.dat', member 'sky.tga': ");
    size_t error = run.err.find("Error: ");
    EXPECT_NE(warning, std::string::npos) << run.err;
    EXPECT_LT(warning, error) << run.err;
    // The search starts at the error, so the path must appear in the error itself, not only in the
    // warning.
    EXPECT_NE(run.err.find("pack/sky.tga", error), std::string::npos) << run.err;
}

TEST(Spine, RunsFramesInA640By480WindowAndEndsAtDemoEnd) {
    // demo_end 1.02 with 25 frames a second: frames at 0.00 to 1.00 are drawn, 26 in all, numbered
    // 0 to 25.
    Demo demo({{"demo.kvs", std::string(SHORT_RUN) + "demo_end 1.02\n" + loadingSectionScript()}});
    RunResult run = runOrvanel(demo.dir.path);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> frames = recordedFrames(demo.dir.path);
    // 25 frames a second from 0 to 1.04, the first frame past demo_end not drawn
    ASSERT_EQ(frames.size(), 26u);
    EXPECT_EQ(frames.front(), demo.dir.path + "/video/00000000.tga");
    EXPECT_EQ(frames.back(), demo.dir.path + "/video/00000025.tga");
    Picture first = readTgaPicture(frames.front());
    // The script sets no gl_width or gl_height, so 640 by 480 is the size the engine picks itself.
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 480);
    // Every byte of the first frame must be 0. ASSERT stops at the first bad byte instead of
    // reporting all 921600.
    for (size_t i = 0; i < first.rgb.size(); i++) ASSERT_EQ(first.rgb[i], 0) << "an empty demo draws black";
}

TEST(Spine, DriverReportListsTheExtensions) {
    // gl_info 1 makes the engine write its driver report to standard output.
    Demo demo({{"demo.kvs", std::string(SHORT_RUN) + "demo_end 0.05\ngl_info 1\n" + loadingSectionScript()}});
    RunResult run = runOrvanel(demo.dir.path);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Position 0: the report is the very first thing on standard output, starting with a newline
    // and the rule.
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
    // The driver waits for the window and for "main demo loop!" on standard output, then sends
    // Escape. The 120-second limit ends the run if the window never shows.
    RunResult run = runOrvanel(demo.dir.path, {"--batch"}, 120,
                               windowDriver("spine-debug", waitForOutput("main demo loop!") +
                                                                  "xdotool key --window $WIN Escape"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"GL_ARB_multitexture", "GL_ARB_texture_cube_map", "GL_ARB_texture_env_add",
                             "GL_ARB_texture_env_combine", "GL_EXT_blend_subtract", "GL_SGIS_generate_mipmap"})
        EXPECT_NE(run.out.find(std::string("\n") + name + ": yes\n"), std::string::npos) << name << "\n" << run.out;
    // The two WGL lines are reported "no", one directly after the other.
    EXPECT_NE(run.out.find("WGL_EXT_extensions_string: no\nWGL_ARB_pbuffer... : no\n"), std::string::npos);
    EXPECT_NE(run.out.find("Maximum texture size: "), std::string::npos);
    const std::string rule = "============================================================\n";
    size_t start = run.out.find("\n" + rule + "loading: start\nloading: section setup complete, ");
    size_t loop = run.out.find("\n" + rule + "main demo loop!\n\n" + rule);
    EXPECT_NE(start, std::string::npos) << run.out;
    // every row but the loading section's own
    EXPECT_NE(run.out.find("loading: " + std::to_string(SECTION_TYPE_COUNT - 1) + " sections to be preloaded\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("loading: 0 sections to be loaded\n\nloading: sections loaded, "), std::string::npos);
    EXPECT_LT(start, loop);
    // An absent loop marker would be npos, which would pass the order check above, so its presence
    // is checked separately.
    EXPECT_NE(loop, std::string::npos);
}

}  // namespace
