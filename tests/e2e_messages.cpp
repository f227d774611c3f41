// The mistakes a demo maker makes, as the engine names them: each error on a line of its own, with
// the word or value it read, never followed by a consequence of itself; the same message in a run
// and in --check, which also reports every error of a script and not only its first.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

const char* const SETTINGS = "sound 0\ndemo_end 1\ngl_width 64\ngl_height 48\n";

// The number of times `text` occurs in `in`.
int countOf(const std::string& in, const std::string& text) {
    int count = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) count++;
    return count;
}

// The lines of standard error that begin with `prefix`.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
        from = end + 1;
    }
    return lines;
}

struct Mistake {
    const char* what;
    std::string script;   // demo.kvs after the settings; the loading section is added
    std::string message;  // the error's whole text
};

// Writes what every case needs (the loading pictures, the font, a picture and splines of 8 and 9
// channels) and the script.
void writeCase(const TempDir& dir, const std::string& script) {
    writeLoadingPictures(dir.path);
    writeTgaPicture(dir.file("pic.tga"), 4, 4, [](int, int) { return Rgba{255, 255, 255, 255}; });
    dir.write("eight.spl", "1 1 1 0 0 0 0 0\n");
    dir.write("nine.spl", "1 1 1 0 0 0 0 0 0\n");
    dir.write("demo.kvs", SETTINGS + script + loadingSectionScript());
}

std::string image(const std::string& lines) {
    return "[image]\nstart 0\nend 1\nstring pic.tga\n" + lines;
}

const std::vector<Mistake>& mistakes() {
    static const std::vector<Mistake> table = {
        {"unknown variable", "demo_lenght 5\n", "Unknown variable 'demo_lenght' (file './demo.kvs', line 5)"},
        {"unknown keyword", image("lyer 2\nspline nine.spl\n"),
         "unknown section variable 'lyer' was found (file './demo.kvs', line 9)"},
        {"blend factor", image("blend SRC_ALPHA ONE_MINUS_SCR_ALPHA\nspline nine.spl\n"),
         "Invalid blend factor 'ONE_MINUS_SCR_ALPHA' (file './demo.kvs', line 9)"},
        {"start", "[image]\nstart -2\nend 1\nstring pic.tga\nspline nine.spl\n",
         "Invalid start -2 (0 to 10000 seconds) (file './demo.kvs', line 6)"},
        {"duration", "[image]\nstart 5\nend 4\nstring pic.tga\nspline nine.spl\n",
         "Invalid duration: end 4 is not after start 5 (file './demo.kvs', line 7)"},
        {"params over the capacity left",
         image("param 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\nparam 1 2 3 4 5 6 7 8 9 10 11 12 13\n"),
         "Script: too many floats in vector '1 2 3 4 5 6 7 8 9 10 11 12 13' (file './demo.kvs', line 10)"},
        {"spline channels", image("spline eight.spl\n"),
         "image (0, 0.000000 -> 1.000000): spline 'eight.spl' has 8 channels, 9 needed (file './demo.kvs', line 5)"},
        {"unknown section", "[imagee]\nstart 0\nend 1\n", "Unknown section 'imagee' (file './demo.kvs', line 5)"},
    };
    return table;
}

TEST(Messages, EachMistakeIsOneErrorLineInARunAndInCheck) {
    for (const Mistake& m : mistakes()) {
        SCOPED_TRACE(m.what);
        TempDir dir;
        writeCase(dir, m.script);
        RunResult run = runOrvanel(dir.path);
        EXPECT_EQ(run.exitCode, 1);
        // the error starts its own line, after whatever trace came before, and ends the output
        std::vector<std::string> errors = linesStartingWith(run.err, "Error: ");
        ASSERT_EQ(errors.size(), 1u) << run.err;
        EXPECT_EQ(errors[0], "Error: " + m.message) << run.err;
        EXPECT_EQ(countOf(run.err, "Error"), 1) << run.err;
        EXPECT_EQ(run.err.substr(run.err.size() - errors[0].size() - 1), errors[0] + "\n") << run.err;

        RunResult check = runOrvanel(dir.path, {"--check"});
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_EQ(linesStartingWith(check.err, "Error: "), std::vector<std::string>{"Error: " + m.message})
            << check.err;
        EXPECT_NE(check.out.find(": 1 error, 0 warnings\n"), std::string::npos) << check.out;
    }
}

// A script with several mistakes: --check names every one, in line order, and what the lines
// around them hold still counts (a section with a bad line is left out, the rest is loaded).
TEST(Messages, CheckReportsEveryErrorOfAScriptAndNoConsequence) {
    TempDir dir;
    std::string script;
    std::vector<std::string> expected;
    int line = 5;  // after the settings
    for (const Mistake& m : mistakes()) {
        // each case's lines, renumbered for where they now stand
        std::string text = m.message;
        size_t at = text.rfind("line ");
        int caseLine = atoi(text.c_str() + at + 5);
        text = text.substr(0, at) + "line " + std::to_string(caseLine - 5 + line) + ")";
        expected.push_back("Error: " + text);
        script += m.script;
        for (char c : m.script) line += c == '\n';
    }
    // a good section after them all is still loaded, and the loading section is found
    script += image("spline nine.spl\n");
    writeCase(dir, script);
    RunResult check = runOrvanel(dir.path, {"--check"});
    EXPECT_EQ(check.exitCode, 1);
    std::vector<std::string> errors = linesStartingWith(check.err, "Error: ");
    // the section errors come after the script's, since sections load once every script is read
    std::vector<std::string> scriptErrors, sectionErrors;
    for (const std::string& e : expected) (e.find("): ") != std::string::npos ? sectionErrors : scriptErrors).push_back(e);
    std::vector<std::string> inOrder = scriptErrors;
    inOrder.insert(inOrder.end(), sectionErrors.begin(), sectionErrors.end());
    EXPECT_EQ(errors, inOrder) << check.err;
    EXPECT_EQ(check.err.find("Loading section not found"), std::string::npos) << check.err;
    char summary[80];
    snprintf(summary, sizeof summary, ": 1 scripts, 3 sections checked: %d errors, 0 warnings\n", (int)expected.size());
    EXPECT_NE(check.out.find(summary), std::string::npos) << check.out;
}

// A line too long for the reader is one error; the line after it is read as the next line, whether
// the cut fell just before the line end or far from it.
TEST(Messages, CheckReadsOnAfterALineTooLong) {
    for (int length : {255, 300}) {
        SCOPED_TRACE(length);
        TempDir dir;
        writeCase(dir, image(";" + std::string(length - 1, 'x') + "\nlyer 2\nspline nine.spl\n"));
        RunResult check = runOrvanel(dir.path, {"--check"});
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_EQ(linesStartingWith(check.err, "Error: "),
                  (std::vector<std::string>{
                      "Error: Line too long (limited to 255 characters) (file './demo.kvs', line 9)",
                      "Error: unknown section variable 'lyer' was found (file './demo.kvs', line 10)"}))
            << check.err;
    }
}

// A loading section that is itself wrong is one error, not also "Loading section not found".
TEST(Messages, ABrokenLoadingSectionIsNotAlsoAMissingOne) {
    TempDir dir;
    writeLoadingPictures(dir.path);
    std::string loading = loadingSectionScript();
    loading.replace(loading.find("start 1000"), 10, "start x");
    dir.write("demo.kvs", SETTINGS + loading);
    RunResult check = runOrvanel(dir.path, {"--check"});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(linesStartingWith(check.err, "Error: "),
              std::vector<std::string>{"Error: Invalid number 'x' (file './demo.kvs', line 6)"})
        << check.err;
}

// What editors write and what makers forget: a byte-order mark is no part of the first line;
// a section without `end` never plays, and is said to, once, as a warning.
TEST(Messages, ByteOrderMarkIsTakenAndASectionWithoutEndIsAWarning) {
    TempDir dir;
    writeCase(dir, "");
    std::string script = "\xEF\xBB\xBF" + std::string(SETTINGS) + "record 1\n" + image("spline nine.spl\n") +
                         "[image]\nstart 0.5\nstring pic.tga\nspline nine.spl\n" + loadingSectionScript();
    dir.write("demo.kvs", script);
    const std::string warning = "Section 'image' has no end: it is never played (file './demo.kvs', line 11)";
    RunResult run = runOrvanel(dir.path);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(linesStartingWith(run.err, "Warning: "),
              std::vector<std::string>{"Warning: second 0.00, message '" + warning + "'"})
        << run.err;
    EXPECT_FALSE(recordedFrames(dir.path).empty()) << "the demo did not play";
    RunResult check = runOrvanel(dir.path, {"--check"});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_EQ(linesStartingWith(check.err, "Warning: "), std::vector<std::string>{"Warning: " + warning}) << check.err;
}

// The font every demo needs: its error says what needs it, in a run and in --check.
TEST(Messages, AMissingFontSaysWhatNeedsIt) {
    TempDir dir;
    writeCase(dir, image("spline nine.spl\n"));
    remove(dir.file("data/fonts/font.tga").c_str());
    const std::string message =
        "Error: Error loading 'data/fonts/font.tga': file not found (the engine font: every demo needs it, for the "
        "overlays and the text sections)";
    RunResult run = runOrvanel(dir.path);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(linesStartingWith(run.err, "Error: "), std::vector<std::string>{message}) << run.err;
    RunResult check = runOrvanel(dir.path, {"--check"});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(linesStartingWith(check.err, "Error: "), std::vector<std::string>{message}) << check.err;
}

// Every type that reads a fixed number of channels from a spline refuses another number at load,
// naming the file and the counts; the counts demo files use pass. One --check plays the table.
TEST(Messages, SplinesOfAnotherChannelCountAreRefusedByEveryTypeThatReadsThem) {
    struct Row {
        const char* type;
        std::string body;  // the section's lines before its splines
        std::vector<int> splines;  // the channel count of each spline
        const char* refused;       // the error's text, or null when the counts are right
        const char* named = nullptr;  // the section the error names, when not this one
    };
    const Row rows[] = {
        {"image", "string pic.tga\n", {8}, "spline 's0_8.spl' has 8 channels, 9 needed"},
        {"image", "string pic.tga\n", {9}, nullptr},
        {"imagePart", "param 0 1\nstring pic.tga\n", {8}, "spline 's0_8.spl' has 8 channels, 9 needed"},
        {"paintex", "param 1\nstring pic.tga\nstring pic.tga\n", {8}, "spline 's0_8.spl' has 8 channels, 9 needed"},
        {"image2D", "string pic.tga\n", {9}, "spline 's0_9.spl' has 9 channels, 5 needed"},
        {"image2D", "string pic.tga\n", {5}, nullptr},
        {"imageMatrix", "param 2 0 0\nstring pic.tga\n", {9, 9, 3}, "spline 's2_3.spl' has 3 channels, 4 needed"},
        {"light", "param 0\n", {9, 4}, "spline 's1_4.spl' has 4 channels, 3 needed"},
        {"light", "param 0\n", {8, 3}, "spline 's0_8.spl' has 8 channels, 9 needed"},
        {"camera", "", {11}, "spline 's0_11.spl' has 11 channels, 12 or 13 needed"},
        {"camera", "", {12}, nullptr},
        {"camera", "", {13}, nullptr},
        {"pathway", "param 10 1 1 1 1\nstring pic.tga\n", {2}, "spline 's0_2.spl' has 2 channels, 3 needed"},
        {"ray", "param 0 4\n", {9, 3}, "spline 's0_9.spl' has 9 channels, 10 needed"},
        {"efxSwirl", "param 0 1 1\n", {3}, "spline 's0_3.spl' has 3 channels, 4 needed"},
        {"efxViewport", "", {4, 3}, "spline 's1_3.spl' has 3 channels, 4 needed"},
        {"efxBoxBlur", "", {2}, "spline 's0_2.spl' has 2 channels, 1 needed"},
        {"efxDeform", "param 4 4 4\n", {5, 6}, "spline 's1_6.spl' has 6 channels, 5 needed"},
        {"particleMatrix", "param 2 0 0 1\nstring pic.tga\n", {3, 3, 4}, "spline 's1_3.spl' has 3 channels, 4 needed"},
        {"objectShader", "param 0\nstring ./\nstring none.3ds\nstring none.txt\n", {9, 10},
         "spline 's1_10.spl' has 10 channels, 9 needed"},
        {"text", "param 0\nstring data/fonts/font.tga\nstring Hello\n", {2, 4}, "spline 's0_2.spl' has 2 channels, 3 needed"},
        {"text", "param 0\nstring data/fonts/font.tga\nstring Hello\n", {3, 4}, nullptr},
        // the repeated type's counts, for the splines the repeater hands on
        {"efxRepeat", "param 1 0.5 0  0 1 1\nstring efxSwirl\n", {3}, "spline 's0_3.spl' has 3 channels, 4 needed",
         "efxSwirl (0, 0.000000 -> 0.500000)"},
    };
    TempDir dir;
    writeCase(dir, "");
    std::string script = SETTINGS;
    std::vector<std::string> expected;
    int line = 5;
    for (const Row& row : rows) {
        std::string section = std::string("[") + row.type + "]\nstart 0\nend 1\n" + row.body;
        for (size_t i = 0; i < row.splines.size(); i++) {
            std::string name = "s" + std::to_string(i) + "_" + std::to_string(row.splines[i]) + ".spl";
            std::string key;
            for (int c = 0; c < row.splines[i]; c++) key += c ? " 1" : "1";
            dir.write(name, key + "\n");
            section += "spline " + name + "\n";
        }
        const std::string named = row.named ? row.named : std::string(row.type) + " (0, 0.000000 -> 1.000000)";
        if (row.refused)
            expected.push_back("Error: " + named + ": " + row.refused + " (file './demo.kvs', line " +
                               std::to_string(line) + ")");
        script += section;
        for (char c : section) line += c == '\n';
    }
    dir.write("demo.kvs", script + loadingSectionScript());
    RunResult check = runOrvanel(dir.path, {"--check"});
    // the accepted rows load past their splines: errors after that (a model that is not there) are
    // no channel errors
    std::vector<std::string> channelErrors;
    for (const std::string& e : linesStartingWith(check.err, "Error: "))
        if (e.find(" channels, ") != std::string::npos) channelErrors.push_back(e);
    std::sort(channelErrors.begin(), channelErrors.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(channelErrors, expected) << check.err;

    // a run stops at the first, before anything is drawn
    TempDir one;
    writeCase(one, image("spline eight.spl\n"));
    RunResult run = runOrvanel(one.path);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Error: image (0, 0.000000 -> 1.000000): spline 'eight.spl' has 8 channels, 9 needed"),
              std::string::npos)
        << run.err;
}

}  // namespace
