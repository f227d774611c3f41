// --describe: the demo as the engine reads it, as JSON, and its frame count against a recording.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "e2e_support.h"
#include "test_support.h"

namespace {

// Runs a python3 expression over the document in `json` (as `d`) and returns what it printed.
std::string pythonOverJson(const TempDir& dir, const std::string& json, const std::string& expression) {
    dir.write("describe.json", json);
    std::string command = "/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(" +
                          expression + ")' " + dir.path + "/describe.json 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST(Describe, ListsConfigurationAndEverySectionWithItsScriptLine) {
    TempDir dir;
    writeLoadingPictures(dir.path);
    dir.write("demo.kvs", "sound 0\nbpm 96\ndemo_start 1\ndemo_end 4\nrecord_fps 7\n" + loadingSectionScript());
    // a string with a quote and a backslash, a spline with a duration, one section past demo_end
    dir.write("parts/b.kvs",
              "; part two\n[image2D]\nstart 1.5\nend 3\nlayer 4\nblend SRC_ALPHA ONE\n"
              "param 0.5 -2 0.001\nstring say \"hi\" \\o/\nspline data/move.spl 2.5\n"
              "\n[efxMotionBlur]\nstart 9\nend 12\nlayer -1\n");
    dir.write("data/move.spl", "; x y\n1 2\n3.5 -4\n0 0\n");
    RunResult run = runOrvanel(dir.path, {"--describe"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string summary = pythonOverJson(
        dir, run.out,
        "d[\"demo_start\"], d[\"demo_end\"], d[\"record_fps\"], d[\"config\"][\"bpm\"], "
        "\"bpm\" in d[\"config_set\"], \"gl_width\" in d[\"config_set\"], "
        "[(s[\"type\"], s[\"file\"], s[\"line\"], s[\"layer\"], s[\"start\"], s[\"end\"], s[\"kind\"], s[\"played\"]) "
        "for s in d[\"sections\"]], d[\"sections\"][1][\"params\"], d[\"sections\"][1][\"strings\"], "
        "d[\"sections\"][1][\"splines\"], d[\"sections\"][1][\"blend\"]");
    EXPECT_EQ(summary,
              "1 4 7 96 True False "
              "[('loading', './demo.kvs', 6, 0, 1000, 1001, 'none', False), "
              "('image2D', './parts/b.kvs', 2, 4, 1.5, 3, 'none', True), "
              "('efxMotionBlur', './parts/b.kvs', 11, -1, 9, 12, 'picture', False)] "
              "[0.5, -2, 0.001] ['say \"hi\" \\\\o/'] [{'file': 'data/move.spl', 'duration': 2.5, 'channels': 2, 'keys': [[1, 2], [3.5, -4], [0, 0]]}] "
              "['SRC_ALPHA', 'ONE']\n");
}

TEST(Describe, FrameCountIsWhatAFullRecordingWrites) {
    // a rate whose step is not exact in binary, started off zero: the count follows the float clock
    TempDir dir;
    writeLoadingPictures(dir.path);
    std::string script = recordingScript(1.3f, 7.0f, 160, 120) + "demo_start 0.25\n" + loadingSectionScript() +
                         "[background]\nstart 0\nend 5\nstring loading/back.tga\n";
    dir.write("demo.kvs", script);
    RunResult described = runOrvanel(dir.path, {"--describe"});
    ASSERT_EQ(described.exitCode, 0) << described.err;
    RunResult recorded = runOrvanel(dir.path);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    std::string frames = pythonOverJson(dir, described.out, "d[\"frames\"]");
    EXPECT_EQ(frames, std::to_string(recordedFrames(dir.path).size()) + "\n");
}

// A script saved in Latin-1 (or Windows-1252) next to one in UTF-8: the document is UTF-8 that a
// strict JSON reader takes, each text as the engine reads it, and control bytes escaped.
TEST(Describe, DocumentIsUtf8WhateverTheScriptsBytes) {
    TempDir dir;
    writeLoadingPictures(dir.path);
    dir.write("demo.kvs", "sound 0\ndemo_name Caf\xE9 \xFF\x80\n" + loadingSectionScript());
    dir.write("utf8.kvs", "[background]\nstart 0\nend 5\nstring caf\xC3\xA9 \xE2\x82\xAC\x01.tga\n");
    RunResult run = runOrvanel(dir.path, {"--describe"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // strict: bytes that are not UTF-8 make decoding fail
    std::string read = pythonOverJson(dir, run.out, "repr((d[\"config\"][\"demo_name\"], d[\"sections\"][1][\"strings\"]))");
    EXPECT_EQ(read, "('Café ÿ€', ['café €\\x01.tga'])\n");
    EXPECT_NE(run.out.find("\\u0001"), std::string::npos) << run.out;
}

TEST(Describe, ScriptErrorIsReportedWithNoDocument) {
    TempDir dir;
    writeLoadingPictures(dir.path);
    dir.write("demo.kvs", "sound 0\n" + loadingSectionScript() + "[image]\nstart 1\nlayer x\n");
    RunResult run = runOrvanel(dir.path, {"--describe"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Error: Invalid number 'x' (file './demo.kvs', line "), std::string::npos) << run.err;
}

}  // namespace
