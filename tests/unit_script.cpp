// The script reader: text routines, name tables, configuration variables, sections, the scan.
#include <GL/gl.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/section.h"
#include "core/text.h"
#include "kernel/script.h"
#include "platform/file.h"
#include "resources/spline.h"
#include "scene/object_layers.h"
#include "test_support.h"

using ::testing::ExitedWithCode;

// Sections and replaced texts are never freed by the engine; keeping them reachable here keeps
// the leak checker of the sanitizer build quiet about what the tests drop. The list itself is
// never destroyed, as the leak check runs after static destructors.
static std::vector<const void*>& keptAlive = *new std::vector<const void*>;

// The fatal line of a script error, as fatalError writes it to standard error.
static std::string scriptErrorRegex(const std::string& message, const std::string& path, int line) {
    return regexQuote("Error: " + message + " (file '" + path + "', line " + std::to_string(line) + ")");
}

// Concatenates `times` copies; used to fill a section up to its 32-entry limits, such as 32 lines
// of "param 1\n".
static std::string repeat(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; i++) text += line;
    return text;
}

// The sections in the order the scripts declared them.
static std::vector<Section*> sectionsInFileOrder() {
    // allSections is linked through `next` with the newest section first, so inserting each one at
    // the front turns it back into declaration order: a list C, B, A becomes the vector A, B, C.
    std::vector<Section*> sections;
    for (Section* s = allSections; s; s = s->next) sections.insert(sections.begin(), s);
    return sections;
}

// The paths of the scripts opened, in order, taken from the trace.
static std::vector<std::string> openedScripts(const std::string& trace) {
    // The trace prints each opened script as this marker, the path, then "... done." or "... ", so
    // each path is everything after the marker up to the first "... ".
    static const std::string marker = "dkernel:loadScriptFile: Opening script file ";
    std::vector<std::string> paths;
    // The search resumes just past the marker it found, so each opening is listed once and in
    // trace order.
    for (size_t at = trace.find(marker); at != std::string::npos; at = trace.find(marker, at)) {
        at += marker.size();
        paths.push_back(trace.substr(at, trace.find("... ", at) - at));
    }
    return paths;
}

// Builds a zip archive from `members` (name, content) with the zip tool; `flags` such as "-0".
static void makeZip(const TempDir& dir, const std::string& archive,
                    const std::vector<std::pair<std::string, std::string>>& members,
                    const std::string& flags = "") {
    // Members are written under a staging directory and zipped from inside it, so member names are
    // relative paths such as 'scripts/intro.kvs'; -q silences zip, -X leaves out extra file
    // attributes, -r recurses, and "-0" in `flags` stores members uncompressed.
    std::string stage = "stage-" + archive;
    for (const auto& member : members) dir.write(stage + "/" + member.first, member.second);
    std::string command = "cd '" + dir.file(stage) + "' && zip -q -X -r " + flags + " '" +
                          dir.file(archive) + "' .";
    // A failed ASSERT in a void helper returns only from the helper, so the calling test goes on
    // and its later expectations fail as well.
    ASSERT_EQ(runCommand(command), 0) << command;
    // The staging directory is removed so a later scan of the temporary directory finds only the
    // archive.
    ASSERT_EQ(runCommand("rm -rf '" + dir.file(stage) + "'"), 0);
}

// The script reader works on globals, config and the allSections list, so each test starts from
// kernel defaults and an empty list and gets the saved configuration back afterwards; scripts are
// reached as ./x.kvs because each test runs inside its temporary directory.
class ScriptTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<ScopedChdir> inside;
    Config savedConfig;

    void SetUp() override {
        // config is copied whole, pointer fields included, so TearDown restores the demo_name
        // pointer saved here even after a script replaced it.
        savedConfig = config;
        keptAlive.push_back(allSections);
        allSections = nullptr;
        setKernelDefaults();
        // The change of directory comes after the defaults and is undone in TearDown, before the
        // temporary directory is removed with the fixture.
        inside.reset(new ScopedChdir(dir.path));
    }

    void TearDown() override {
        inside.reset();
        keptAlive.push_back(allSections);
        // demo_name may now point at a copy a script made, which nothing else holds once config is
        // restored.
        keptAlive.push_back(config.demo_name);
        allSections = nullptr;
        config = savedConfig;
    }

    // Writes ./x.kvs and reads it, returning the trace it wrote.
    std::string load(const std::string& script) {
        // loadScriptFile writes its trace to standard error, which is captured around the call and
        // returned for exact comparison.
        dir.write("x.kvs", script);
        testing::internal::CaptureStderr();
        loadScriptFile("./x.kvs");
        return testing::internal::GetCapturedStderr();
    }

    void expectScriptError(const std::string& script, const std::string& message, int line) {
        // EXPECT_EXIT runs loadScriptFile in a child process, so nothing the script changes there
        // reaches the test; the child must end with status 1 and print the fatal line for this
        // message, path and line somewhere in its standard error. SCOPED_TRACE shows which script
        // failed when called from a row loop.
        SCOPED_TRACE(script);
        dir.write("x.kvs", script);
        EXPECT_EXIT(loadScriptFile("./x.kvs"), ExitedWithCode(1), scriptErrorRegex(message, "./x.kvs", line));
    }
};

// ---------------------------------------------------------------------------------------------
// Name tables and small text routines

TEST(ScriptNames, BlendFactorsAlphaFunctionsAndRenderModes) {
    // Each row pairs a lookup with a name and its expected value, -1 meaning no match: names match
    // ignoring case but only whole, so a 'GL_' prefix, a trailing blank or the empty string fail,
    // and render modes are numbered 1 to 11.
    struct Row {
        int (*lookup)(const char*);
        const char* name;
        int value;
    };
    const Row rows[] = {
        {blendFactorByName, "ZERO", GL_ZERO},
        {blendFactorByName, "ONE", GL_ONE},
        {blendFactorByName, "DST_COLOR", GL_DST_COLOR},
        {blendFactorByName, "ONE_MINUS_DST_COLOR", GL_ONE_MINUS_DST_COLOR},
        {blendFactorByName, "SRC_ALPHA", GL_SRC_ALPHA},
        {blendFactorByName, "ONE_MINUS_SRC_ALPHA", GL_ONE_MINUS_SRC_ALPHA},
        {blendFactorByName, "DST_ALPHA", GL_DST_ALPHA},
        {blendFactorByName, "ONE_MINUS_DST_ALPHA", GL_ONE_MINUS_DST_ALPHA},
        {blendFactorByName, "CONSTANT_COLOR", GL_CONSTANT_COLOR},
        {blendFactorByName, "ONE_MINUS_CONSTANT_COLOR", GL_ONE_MINUS_CONSTANT_COLOR},
        {blendFactorByName, "CONSTANT_ALPHA", GL_CONSTANT_ALPHA},
        {blendFactorByName, "ONE_MINUS_CONSTANT_ALPHA", GL_ONE_MINUS_CONSTANT_ALPHA},
        {blendFactorByName, "SRC_ALPHA_SATURATE", GL_SRC_ALPHA_SATURATE},
        {blendFactorByName, "SRC_COLOR", GL_SRC_COLOR},
        {blendFactorByName, "ONE_MINUS_SRC_COLOR", GL_ONE_MINUS_SRC_COLOR},
        {blendFactorByName, "one_minus_src_alpha", GL_ONE_MINUS_SRC_ALPHA},
        {blendFactorByName, "GL_ONE", -1},
        {blendFactorByName, "", -1},
        {blendFactorByName, "ONE ", -1},
        {alphaFuncByName, "NEVER", GL_NEVER},
        {alphaFuncByName, "LESS", GL_LESS},
        {alphaFuncByName, "EQUAL", GL_EQUAL},
        {alphaFuncByName, "LEQUAL", GL_LEQUAL},
        {alphaFuncByName, "GREATER", GL_GREATER},
        {alphaFuncByName, "NOTEQUAL", GL_NOTEQUAL},
        {alphaFuncByName, "GEQUAL", GL_GEQUAL},
        {alphaFuncByName, "ALWAYS", GL_ALWAYS},
        {alphaFuncByName, "greater", GL_GREATER},
        {alphaFuncByName, "GREAT", -1},
        {renderModeByName, "vertexes", 1},
        {renderModeByName, "wireframe", 2},
        {renderModeByName, "color", 3},
        {renderModeByName, "flat", 4},
        {renderModeByName, "shaded", 5},
        {renderModeByName, "normals", 6},
        {renderModeByName, "texture", 7},
        {renderModeByName, "environment", 8},
        {renderModeByName, "cell", 9},
        {renderModeByName, "outline", 10},
        {renderModeByName, "bump", 11},
        {renderModeByName, "BUMP", 11},
        {renderModeByName, "Wireframe", 2},
        {renderModeByName, "colour", -1},
        {renderModeByName, "points", -1},
    };
    for (const Row& row : rows) EXPECT_EQ(row.lookup(row.name), row.value) << row.name;
}

// Script text as the engine reads it: UTF-8 where the bytes are UTF-8, any other byte a
// Windows-1252 character, so that a script saved either way reads as its maker wrote it.
TEST(ScriptText, CharactersAreUtf8WhereTheBytesAreElseWindows1252) {
    // textNextCharacter returns one character from *p, moves p past the bytes it used and returns
    // 0 at the terminator. A sequence that is not valid UTF-8 gives only its first byte, read as
    // Windows-1252, and reading goes on at the next byte: "\xED\xA0\x80" comes back as 0xED, 0xA0
    // and then 0x20AC for the byte 0x80.
    struct Row {
        const char* bytes;
        std::vector<unsigned> characters;
    } rows[] = {
        {"Az 9", {'A', 'z', ' ', '9'}},
        {"\xC3\xA9t\xC3\xA9", {0xE9, 't', 0xE9}},                 // UTF-8
        {"\xE9t\xE9", {0xE9, 't', 0xE9}},                           // the same word in Latin-1
        {"\xFF\x80\x9F\x81", {0xFF, 0x20AC, 0x178, 0x81}},        // Windows-1252, an undefined byte kept
        {"\xE2\x82\xAC", {0x20AC}},                                // a three-byte sequence
        {"\xF0\x9F\x98\x80!", {0x1F600, '!'}},                     // four bytes
        {"\xC3", {0xC3}},                                            // cut at the end of the text
        {"\xC3(", {0xC3, '('}},                                      // a lead byte without its follower
        {"\xC0\xAF", {0xC0, 0xAF}},                                  // overlong '/': not UTF-8
        {"\xED\xA0\x80", {0xED, 0xA0, 0x20AC}},                     // a surrogate: not UTF-8
        {"\xF4\x90\x80\x80", {0xF4, 0x90, 0x20AC, 0x20AC}},        // past U+10FFFF
        {"", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        std::vector<unsigned> read;
        const char* p = row.bytes;
        while (unsigned c = textNextCharacter(&p)) read.push_back(c);
        EXPECT_EQ(read, row.characters);
        // After the loop p must rest on the terminator, so a sequence cut at the end of the text,
        // as in "\xC3", is never read past it.
        EXPECT_EQ(*p, '\0');
    }
    // and back to the font's code page
    EXPECT_EQ(textWindows1252Byte('A'), 'A');
    EXPECT_EQ(textWindows1252Byte(0xE9), 0xE9);
    EXPECT_EQ(textWindows1252Byte(0x20AC), 0x80);
    EXPECT_EQ(textWindows1252Byte(0x81), 0x81);
    EXPECT_EQ(textWindows1252Byte(0x1F600), -1);
    EXPECT_EQ(textWindows1252Byte(0x100), -1);
}

TEST(ScriptNames, SectionTypesIgnoreCaseAndNeedTheWholeName) {
    // Section type names are whole words ignoring case: 'imag', 'images' and 'image' with a
    // trailing blank all give -1.
    const std::pair<const char*, int> rows[] = {
        {"loading", SECTION_LOADING}, {"LOADING", SECTION_LOADING},
        {"image", SECTION_IMAGE},     {"IMAGE", SECTION_IMAGE},
        {"image2d", SECTION_IMAGE_2D}, {"efxradialblur", SECTION_EFX_RADIAL_BLUR},
        {"sound", SECTION_SOUND},     {"imag", -1},
        {"image ", -1},               {"", -1},
        {"images", -1},
    };
    for (const auto& row : rows) EXPECT_EQ(sectionTypeByName(row.first), row.second) << row.first;
}

TEST(ScriptNames, LookupTakesTheFirstMatchIgnoringCase) {
    // lookupName searches only the first `count` rows and returns the value of the first row whose
    // name matches ignoring case, so 'Alpha' finds 1 and never the later 'ALPHA' row.
    const NameValue table[] = {{"alpha", 1}, {"Beta", 2}, {"ALPHA", 3}};
    EXPECT_EQ(lookupName("Alpha", table, 3), 1);
    EXPECT_EQ(lookupName("BETA", table, 3), 2);
    EXPECT_EQ(lookupName("beta", table, 1), -1);  // only the rows counted are searched
    EXPECT_EQ(lookupName("gamma", table, 3), -1);
}

TEST(ScriptText, HasSuffixComparesTheEndExactly) {
    // hasSuffix compares the last bytes exactly and with case, and its result is taken only as a
    // truth value; editor leftovers such as 'intro.kvs~' or '.intro.kvs.swp' fail, while '.kvs'
    // alone passes.
    const std::pair<const char*, int> rows[] = {
        {"intro.kvs", 1},     {"a/b/intro.kvs", 1}, {".kvs", 1},          {"intro.kvs~", 0},
        {".intro.kvs.swp", 0}, {"notes.kvs.bak", 0}, {"INTRO.KVS", 0},     {"intro.Kvs", 0},
        {"kvs", 0},           {"", 0},              {"intro.kvsx", 0},
    };
    for (const auto& row : rows) EXPECT_EQ(hasSuffix(row.first, ".kvs") != 0, row.second != 0) << row.first;
}

TEST(ScriptText, SplitKeyValue) {
    struct Row {
        std::string line;
        int ok;
        std::string key, value;
    };
    // splitKeyValue takes the first word after leading blanks as the key and the rest after the
    // following blanks as the value, dropping only the line end, so inner and trailing blanks and
    // tabs survive ("1, 2 \t "). Words of 63 characters fit; 64 in the key or the value makes it
    // fail, with the key still written in the second case. An empty or blank line succeeds with
    // both empty.
    const std::string long63(63, 'k'), long64(64, 'k');
    const Row rows[] = {
        {"start 2\n", 1, "start", "2"},
        {"  \tparam\t 1, 2 \t \r\n", 1, "param", "1, 2 \t "},
        {"string a  b\r", 1, "string", "a  b"},
        {"key\n", 1, "key", ""},
        {"key   \n", 1, "key", ""},
        {"key", 1, "key", ""},
        {"", 1, "", ""},
        {"   \n", 1, "", ""},
        {long63 + " " + long63 + "\n", 1, long63, long63},
        {long64 + " v\n", 0, "", ""},
        {"k " + long64 + "\n", 0, "k", ""},
        {"k " + long63 + "\r\n", 1, "k", long63},
    };
    for (const Row& row : rows) {
        // Both buffers start as "junk", so each row also shows that key and value are always
        // overwritten, failure included.
        char key[SCRIPT_WORD_SIZE] = "junk", value[SCRIPT_WORD_SIZE] = "junk";
        EXPECT_EQ(splitKeyValue(row.line.c_str(), key, value) != 0, row.ok != 0) << row.line;
        EXPECT_EQ(key, row.key) << row.line;
        EXPECT_EQ(value, row.value) << row.line;
    }
}

TEST(ScriptText, ParseFloatVector) {
    struct Row {
        const char* text;
        std::vector<float> values;
        const char* fault;  // empty when the text reads
    };
    // parseFloatVector reads up to `max` numbers into out and returns how many, or a negative
    // count with `fault` set. Commas, blanks, tabs, line ends and braces all separate, ';' ends
    // the text, and inf, -Infinity and NaN read as floats; a word that is not wholly a number
    // fails, so '1x' and '0x10' are refused, as is a ninth number when max is 8.
    const Row rows[] = {
        {"1, 2, {3 4}", {1, 2, 3, 4}, ""},
        {"1e3", {1000}, ""},
        {"5e-1 -2.5E+1 +1", {0.5f, -25, 1}, ""},
        {"", {}, ""},
        {" ,{ ", {}, ""},
        {"-2.5,,\t.5\r\n", {-2.5f, 0.5f}, ""},
        {"7 } 8", {7, 8}, ""},
        {"1 ; a comment", {1}, ""},
        {"1;2", {1}, ""},
        {"inf -Infinity", {INFINITY, -INFINITY}, ""},
        {"{1,2}{3}", {1, 2, 3}, ""},
        // a word that is no number is named, whole
        {"0.3 zz 20", {}, "Invalid number 'zz'"},
        {"-", {}, "Invalid number '-'"},
        {"3 - 4", {}, "Invalid number '-'"},
        {"1.5.5 2", {}, "Invalid number '1.5.5'"},
        {"0x10", {}, "Invalid number '0x10'"},
        {"1e", {}, "Invalid number '1e'"},
        {"1x", {}, "Invalid number '1x'"},
        {"1 2 3 4 5 6 7 8 9", {}, "Too many numbers (limited to 8)"},
    };
    for (const Row& row : rows) {
        // out has one slot more than max and starts at -99, so checking out[count] shows nothing
        // was written past the numbers read.
        float out[9];
        std::fill(out, out + 9, -99.0f);
        char fault[TEXT_FAULT_SIZE] = "";
        int count = parseFloatVector(row.text, out, 8, fault);
        if (row.fault[0]) {
            EXPECT_LT(count, 0) << row.text;
            EXPECT_STREQ(fault, row.fault) << row.text;
            continue;
        }
        ASSERT_EQ(count, (int)row.values.size()) << row.text;
        for (int i = 0; i < count; i++) EXPECT_FLOAT_EQ(out[i], row.values[i]) << row.text << " slot " << i;
        EXPECT_EQ(out[count], -99.0f) << row.text;
    }
    // nan reads as nan
    float out[1];
    char fault[TEXT_FAULT_SIZE];
    ASSERT_EQ(parseFloatVector("NaN", out, 1, fault), 1);
    EXPECT_TRUE(std::isnan(out[0]));
}

TEST(ScriptText, ParseNumberValue) {
    // parseNumberValue needs exactly one number: blanks, the line end and a ';' comment around it
    // are allowed, but a second number, an empty text or a word fails and names the word at fault
    // ('8', '' or 'ten').
    double value = 0.0;
    char fault[TEXT_FAULT_SIZE] = "";
    EXPECT_TRUE(parseNumberValue(" 2.5e1 \r\n", &value, fault));
    EXPECT_EQ(value, 25.0);
    EXPECT_TRUE(parseNumberValue("7 ; seconds", &value, fault));
    EXPECT_EQ(value, 7.0);
    EXPECT_FALSE(parseNumberValue("7 8", &value, fault));
    EXPECT_STREQ(fault, "Invalid number '8'");
    EXPECT_FALSE(parseNumberValue("", &value, fault));
    EXPECT_STREQ(fault, "Invalid number ''");
    EXPECT_FALSE(parseNumberValue("ten", &value, fault));
    EXPECT_STREQ(fault, "Invalid number 'ten'");
}

// ---------------------------------------------------------------------------------------------
// Reading lines, from real files and archive members alike

static std::vector<std::string> readAllLines(const std::string& path) {
    // Reads every line of path through the engine's file layer, which opens archive members too,
    // with the buffer size the script reader uses; a file that fails to open gives an empty list
    // after a failed expectation.
    std::vector<std::string> lines;
    FileHandle* file = fileOpen(path.c_str(), "rt");
    EXPECT_NE(file, nullptr) << path;
    if (!file) return lines;
    char buffer[SCRIPT_LINE_SIZE];
    while (readScriptLine(buffer, SCRIPT_LINE_SIZE, file)) lines.push_back(buffer);
    fileClose(file);
    return lines;
}

TEST(ScriptText, ReadScriptLineFromFilesAndArchiveMembers) {
    struct Row {
        std::string content;
        std::vector<std::string> lines;
    };
    const std::string x253(253, 'x'), x254(254, 'x'), x255(255, 'x');
    // Per the rows, a line of up to 255 characters with its line end comes back whole, and a lone
    // CR, a CR LF pair or an LF each end a line. A longer line comes back as its first 255
    // characters with no line end, the rest on the next read, but a CR LF pair is never split: 254
    // characters then CR LF give the 254 alone, while 254 then a lone CR still fit as 255.
    const Row rows[] = {
        {"a\nb\n", {"a\n", "b\n"}},
        {"a\r\nb\r\n", {"a\r\n", "b\r\n"}},
        {"a\rb\rc", {"a\r", "b\r", "c"}},
        {"\r\r\n\n\r", {"\r", "\r\n", "\n", "\r"}},
        {"", {}},
        {"last", {"last"}},
        {x254 + "\n", {x254 + "\n"}},
        {x253 + "\r\n", {x253 + "\r\n"}},
        {x255, {x255}},
        // lines that do not fit come back without a line end, the rest left for the next read
        {x255 + "\n", {x255, "\n"}},
        {x254 + "\r\nz", {x254, "\r\n", "z"}},
        {x254 + "\rz", {x254 + "\r", "z"}},
        {x255 + x255 + "yy", {x255, x255, "yy"}},
    };
    // Each content is written as a real file under real/ and zipped twice, deflated and stored; an
    // archive's name without .zip then serves as a directory, so 'deflated/case3.txt' reads the
    // member case3.txt of deflated.zip.
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> members;
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        std::string name = "case" + std::to_string(i) + ".txt";
        dir.write("real/" + name, rows[i].content);
        members.push_back({name, rows[i].content});
    }
    makeZip(dir, "deflated.zip", members);
    makeZip(dir, "stored.zip", members, "-0");
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        std::string name = "case" + std::to_string(i) + ".txt";
        for (const char* where : {"real/", "deflated/", "stored/"}) {
            EXPECT_EQ(readAllLines(dir.file(where + name)), rows[i].lines) << where << name;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Script files: trace and effects

TEST_F(ScriptTest, TraceOfASmallScript) {
    // The trace is checked whole: physical lines are numbered from 1, comments and empty lines
    // report as ignored, times print with six decimals and blend factors as their GL enum numbers.
    std::string trace = load(
        "; intro\n"
        "demo_name Test Demo\n"
        "[image]\n"
        "start 2\n"
        "end 6\n"
        "layer 1\n"
        "blend SRC_ALPHA ONE\n"
        "alpha GREATER 0 1\n"
        "param 1, 2\n"
        "string data/logo.tga\n"
        "spline data/a.spl\n"
        "\n");
    const std::string at = "    Parsing file ./x.kvs Line ";
    EXPECT_EQ(trace,
              "    dkernel:loadScriptFile: Opening script file ./x.kvs... done.\n" +
              at + "1... comments found or empty line: ignoring this line.\n" +
              at + "2... done.\n" +
              at + "3... section name: image created\n" +
              at + "4... section start: 2.000000\n" +
              at + "5... section end: 6.000000\n" +
              at + "6... section layer: 1\n" +
              at + "7... section blending: source " + std::to_string(GL_SRC_ALPHA) + " and destination " +
              std::to_string(GL_ONE) + "\n" +
              at + "8... section alpha: from 0.000000 to 1.000000\n" +
              at + "9... 2 parameters found\n" +
              at + "10... found string \"data/logo.tga\"\n" +
              at + "11... new spline found\n" +
              at + "12... comments found or empty line: ignoring this line.\n");

    EXPECT_STREQ(config.demo_name, "Test Demo");
    std::vector<Section*> sections = sectionsInFileOrder();
    ASSERT_EQ(sections.size(), 1u);
    const Section* s = sections[0];
    EXPECT_EQ(s->type, SECTION_IMAGE);
    EXPECT_EQ(s->startTime, 2.0f);
    EXPECT_EQ(s->endTime, 6.0f);
    // duration is end minus start, 6 - 2 = 4.
    EXPECT_EQ(s->duration, 4.0f);
    EXPECT_EQ(s->layer, 1);
    EXPECT_EQ(s->blendEnabled, 1);
    EXPECT_EQ(s->blendSrc, (GLenum)GL_SRC_ALPHA);
    EXPECT_EQ(s->blendDst, (GLenum)GL_ONE);
    EXPECT_EQ(s->alphaEnabled, 1);
    EXPECT_EQ(s->alphaFunc, (GLenum)GL_GREATER);
    EXPECT_EQ(s->alphaFrom, 0.0f);
    EXPECT_EQ(s->alphaTo, 1.0f);
    ASSERT_EQ(s->paramCount, 2);
    EXPECT_EQ(s->params[0], 1.0f);
    EXPECT_EQ(s->params[1], 2.0f);
    ASSERT_EQ(s->stringCount, 1);
    EXPECT_STREQ(s->strings[0], "data/logo.tga");
    ASSERT_EQ(s->splineCount, 1);
    EXPECT_STREQ(s->splineFiles[0], "data/a.spl");
    EXPECT_EQ(s->splineDurations[0], 4.0f);  // the duration so far
    EXPECT_EQ(s->splines[0], nullptr);       // loaded later, by the loading phase
}

TEST_F(ScriptTest, SectionsAreListedNewestFirstWithFieldsOfTheirOwn) {
    // Header names may have blanks inside the brackets and keywords ignore case ('START', 'End');
    // each header opens a new section with fields of its own, so the third section starts without
    // blend or alpha, and allSections points at the last one declared.
    load("[camera]\nlayer -3\nparam 1\n[ image]\r\nSTART 1\nEnd 3\n[IMAGE]\nstring a\nstring b\n");
    std::vector<Section*> sections = sectionsInFileOrder();
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(allSections, sections[2]);
    EXPECT_EQ(sections[0]->type, SECTION_CAMERA);
    EXPECT_EQ(sections[0]->layer, -3);
    EXPECT_EQ(sections[0]->paramCount, 1);
    EXPECT_EQ(sections[1]->type, SECTION_IMAGE);
    EXPECT_EQ(sections[1]->startTime, 1.0f);
    EXPECT_EQ(sections[1]->duration, 2.0f);
    EXPECT_EQ(sections[1]->paramCount, 0);
    EXPECT_EQ(sections[2]->type, SECTION_IMAGE);
    EXPECT_EQ(sections[2]->stringCount, 2);
    EXPECT_STREQ(sections[2]->strings[1], "b");
    EXPECT_EQ(sections[2]->blendEnabled, 0);
    EXPECT_EQ(sections[2]->alphaEnabled, 0);
}

// Each row holds the lines of one section after a header; `check` looks at the section made.
TEST_F(ScriptTest, KeywordEffects) {
    // The checks are captureless lambdas converted to function pointers; each row is loaded after
    // a [background] header and checked on the one section it makes.
    struct Row {
        std::string lines;
        void (*check)(const Section* s);
    };
    // One alpha number sets both ends, params add up across lines to exactly 32 (16 + 4 + 12), and
    // a spline's duration is the section's duration when its line is read. A lower-case key
    // beginning with c, f or s that is no keyword reads as a spline, a param or a string, so 'c
    // y.spl' gets end 10 minus start 0.
    const Row rows[] = {
        {"alpha GREATER 0.5\n", [](const Section* s) {
             EXPECT_EQ(s->alphaFunc, (GLenum)GL_GREATER);
             EXPECT_EQ(s->alphaFrom, 0.5f);
             EXPECT_EQ(s->alphaTo, 0.5f);
         }},
        {"alpha greater 0 1\n", [](const Section* s) {
             EXPECT_EQ(s->alphaFunc, (GLenum)GL_GREATER);
             EXPECT_EQ(s->alphaFrom, 0.0f);
             EXPECT_EQ(s->alphaTo, 1.0f);
         }},
        {"param 1, 2, {3 4}\nparam 1e3\nparam 1e6 1 0 2 ; four more\nparam 5e-1\n", [](const Section* s) {
             ASSERT_EQ(s->paramCount, 10);
             const float expected[] = {1, 2, 3, 4, 1000, 1e6f, 1, 0, 2, 0.5f};
             for (int i = 0; i < 10; i++) EXPECT_EQ(s->params[i], expected[i]);
         }},
        {"start 1e1\nend 2.5E1\nspline a.spl 5e-1\n", [](const Section* s) {
             EXPECT_EQ(s->startTime, 10.0f);
             EXPECT_EQ(s->endTime, 25.0f);
             EXPECT_EQ(s->splineDurations[0], 0.5f);
         }},
        // unknown keys fall back on their first letter
        {"end 10\ncolor data/x.spl 4\nc y.spl\n", [](const Section* s) {
             ASSERT_EQ(s->splineCount, 2);
             EXPECT_STREQ(s->splineFiles[0], "data/x.spl");
             EXPECT_EQ(s->splineDurations[0], 4.0f);
             EXPECT_STREQ(s->splineFiles[1], "y.spl");
             EXPECT_EQ(s->splineDurations[1], 10.0f);
         }},
        {"file.txt\nf 1 2\n", [](const Section* s) { EXPECT_EQ(s->paramCount, 2); }},
        {"sfoo some text \n", [](const Section* s) {
             ASSERT_EQ(s->stringCount, 1);
             EXPECT_STREQ(s->strings[0], "some text ");
         }},
        // the duration comes from the start read so far
        {"end 5\nstart 2\n", [](const Section* s) {
             EXPECT_EQ(s->startTime, 2.0f);
             EXPECT_EQ(s->endTime, 5.0f);
             EXPECT_EQ(s->duration, 5.0f);
         }},
        {"spline early.spl\nstart 1\nend 4\nspline late.spl\n", [](const Section* s) {
             EXPECT_EQ(s->splineDurations[0], 0.0f);
             EXPECT_EQ(s->splineDurations[1], 3.0f);
         }},
        {"param 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\nparam 1 2 3 4\nparam 1 2 3 4 5 6 7 8 9 10 11 12\n",
         [](const Section* s) { EXPECT_EQ(s->paramCount, 32); }},
        {"blend one_minus_dst_color  ZERO\n", [](const Section* s) {
             EXPECT_EQ(s->blendSrc, (GLenum)GL_ONE_MINUS_DST_COLOR);
             EXPECT_EQ(s->blendDst, (GLenum)GL_ZERO);
         }},
        {"layer 7 ; front\nstart 0\n", [](const Section* s) {
             EXPECT_EQ(s->layer, 7);
             EXPECT_EQ(s->startTime, 0.0f);
         }},
        {"string\n", [](const Section* s) {
             ASSERT_EQ(s->stringCount, 1);
             EXPECT_STREQ(s->strings[0], "");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lines);
        // allSections is cleared for each row so the row's section is the only one, and the list
        // is parked in keptAlive before the next row drops it.
        allSections = nullptr;
        load("[background]\n" + row.lines);
        ASSERT_NE(allSections, nullptr);
        keptAlive.push_back(allSections);
        row.check(allSections);
    }
}

TEST_F(ScriptTest, ConfigurationVariables) {
    // gl_width is set before loading and no line names it, so its 123 must survive. 'gl_height
    // 2e2' shows an integer variable read from a float text as 200; the demo_name line shows the
    // value keeping its trailing blank and tab while the blanks before it go; 'FPS' and
    // 'Demo_Name' show names ignoring case.
    config.gl_width = 123;
    std::string trace = load(
        "FPS 1\n"
        "record_fps 30.5\n"
        "demo_end 0\n"
        "gl_height 2e2\n"
        "texture_detail 0 ; the smallest\n"
        "Demo_Name  My demo \t\n"
        "sound 0\n");
    EXPECT_EQ(config.fps, 1);
    EXPECT_EQ(config.record_fps, 30.5f);
    EXPECT_EQ(config.demo_end, 0.0f);
    EXPECT_EQ(config.gl_width, 123);
    EXPECT_EQ(config.gl_height, 200);
    EXPECT_EQ(config.texture_detail, 0);
    EXPECT_STREQ(config.demo_name, "My demo \t");
    EXPECT_EQ(config.sound, 0);
    // A variable that is set reports simply as "done." in the trace.
    EXPECT_NE(trace.find("    Parsing file ./x.kvs Line 4... done.\n"), std::string::npos);
}

TEST_F(ScriptTest, StringVariablesAreReplacedByNewCopies) {
    // Each load of a string variable points config at a new copy rather than writing into the old
    // buffer; the first pointer is kept alive so its text can still be read afterwards.
    load("demo_name First\n");
    char* first = config.demo_name;
    keptAlive.push_back(first);
    load("demo_name Second\n");
    EXPECT_STREQ(config.demo_name, "Second");
    EXPECT_NE(config.demo_name, first);
    EXPECT_STREQ(first, "First");  // the old text is left as it was
}

TEST_F(ScriptTest, VariablesOnlyBeforeTheFirstHeaderOfEachFile) {
    load("loop 1\n[background]\n");
    EXPECT_EQ(config.loop, 1);
    // each file starts with no section open
    dir.write("y.kvs", "fps 2\n");
    testing::internal::CaptureStderr();
    loadScriptFile("./y.kvs");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(config.fps, 2);
    expectScriptError("loop 1\n[background]\nloop 1\n", "unknown section variable 'loop' was found", 3);
}

TEST(ScriptConfig, TableOrderTypesAndKernelDefaults) {
    // The variable table has a fixed order and one type per name; index 24 is checked directly as
    // the target of the case-insensitive lookup of 'GL_RTTWIDTH', while a prefix ('gl_rtt') or the
    // empty name finds nothing. Each entry's value pointer must lie within config.
    const std::pair<const char*, ConfigType> expected[CONFIG_VARIABLE_COUNT] = {
        {"demo_name", CONFIG_STRING},    {"config_dialog", CONFIG_INT}, {"fps", CONFIG_INT},
        {"timing", CONFIG_INT},          {"debug", CONFIG_INT},         {"record", CONFIG_INT},
        {"record_fps", CONFIG_FLOAT},    {"compress_tga", CONFIG_INT},  {"loop", CONFIG_INT},
        {"sound", CONFIG_INT},           {"bpm", CONFIG_FLOAT},         {"bench", CONFIG_INT},
        {"demo_start", CONFIG_FLOAT},    {"demo_end", CONFIG_FLOAT},    {"gl_fullscreen", CONFIG_INT},
        {"gl_panoramic", CONFIG_INT},    {"gl_info", CONFIG_INT},       {"gl_width", CONFIG_INT},
        {"gl_height", CONFIG_INT},       {"gl_bpp", CONFIG_INT},        {"gl_zbuffer", CONFIG_INT},
        {"gl_stencil", CONFIG_INT},      {"gl_accum", CONFIG_INT},      {"gl_multisampling", CONFIG_INT},
        {"gl_rttWidth", CONFIG_INT},     {"gl_rttHeight", CONFIG_INT},  {"gl_lowquality", CONFIG_INT},
        {"gl_fbo", CONFIG_INT},          {"gl_gamma", CONFIG_FLOAT},    {"texture_detail", CONFIG_INT},
        {"sound_offset", CONFIG_FLOAT},  {"sync_trace", CONFIG_STRING}, {"texcoords_as_read", CONFIG_INT},
    };
    std::vector<const void*> targets;
    for (int i = 0; i < CONFIG_VARIABLE_COUNT; i++) {
        EXPECT_STREQ(configVariables[i].name, expected[i].first);
        EXPECT_EQ(configVariables[i].type, expected[i].second) << expected[i].first;
        EXPECT_EQ(configVariableByName(expected[i].first), &configVariables[i]);
        const char* address = (const char*)configVariables[i].value;
        EXPECT_TRUE(address >= (const char*)&config && address < (const char*)(&config + 1)) << expected[i].first;
        targets.push_back(address);
    }
    std::sort(targets.begin(), targets.end());
    // std::unique returns end only when no neighbours are equal, so two names aimed at one field
    // fail here.
    EXPECT_EQ(std::unique(targets.begin(), targets.end()), targets.end()) << "two names share a field";
    EXPECT_EQ(configVariableByName("GL_RTTWIDTH"), &configVariables[24]);
    EXPECT_EQ(configVariableByName("gl_rtt"), nullptr);
    EXPECT_EQ(configVariableByName(""), nullptr);

    Config saved = config;
    // Filling every byte with 0x55 first means any field setKernelDefaults leaves alone reads as
    // 0x55555555, as gl_width does, so each checked default was really written.
    memset(&config, 0x55, sizeof config);
    setKernelDefaults();
    EXPECT_STREQ(config.demo_name, "Orvanel");
    EXPECT_EQ(config.config_dialog, 0);
    EXPECT_EQ(config.fps, 0);
    EXPECT_EQ(config.timing, 0);
    EXPECT_EQ(config.debug, 0);
    EXPECT_EQ(config.record, 0);
    EXPECT_EQ(config.record_fps, 25.0f);
    EXPECT_EQ(config.compress_tga, 0);
    EXPECT_EQ(config.loop, 0);
    EXPECT_EQ(config.sound, 1);
    EXPECT_EQ(config.bpm, 120.0f);
    EXPECT_EQ(config.bench, 0);
    EXPECT_EQ(config.demo_start, 0.0f);
    EXPECT_EQ(config.demo_end, 20.0f);
    EXPECT_EQ(config.sound_offset, 0.0f);
    EXPECT_STREQ(config.sync_trace, "");  // no trace
    EXPECT_EQ(config.gl_width, 0x55555555);  // the video variables have defaults of their own
    config = saved;
}

// ---------------------------------------------------------------------------------------------
// Errors

TEST_F(ScriptTest, ScriptErrors) {
    struct Row {
        std::string script;
        const char* message;
        int line;
    };
    // An end that is not after the start is checked when end is read, against the start read so
    // far: 'end 0' alone fails against the start of 0; out-of-range numbers are echoed, 3e9 as
    // 3000000000.
    const Row rows[] = {
        {"nosuch 1\n", "Unknown variable 'nosuch'", 1},
        // a line of blanks is an empty line, counted like any other
        {"; ok\n \t\nnosuch 1\n", "Unknown variable 'nosuch'", 3},
        {" ;not a comment\n", "Unknown variable ';not'", 1},
        // the message repeats the name as read, less its last character
        {"[nosuch]\n", "Unknown section 'nosuch'", 1},
        {"[image ]\n", "Unknown section 'imag'", 1},
        {"[]\n", "Unknown section ''", 1},
        {"[\n", "Unknown section ''", 1},
        {"[image]\n ;not a comment\n", "unknown section variable ';not' was found", 2},
        {"[image]\nmodify 1\n", "unknown section variable 'modify' was found", 2},
        {"[image]\nColor x.spl 4\n", "unknown section variable 'Color' was found", 2},
        {"[image]\n\t\n  \r\nbogus 1\n", "unknown section variable 'bogus' was found", 4},
        {"[image]\nstart -1\n", "Invalid start -1 (0 to 10000 seconds)", 2},
        {"[image]\nstart nan\n", "Invalid start nan (0 to 10000 seconds)", 2},
        {"[image]\nstart 10001\n", "Invalid start 10001 (0 to 10000 seconds)", 2},
        {"[image]\nstart x\n", "Invalid number 'x'", 2},
        {"[image]\nstart\n", "Invalid number ''", 2},
        {"[image]\nstart 1 2\n", "Invalid number '2'", 2},
        {"[image]\nend x\n", "Invalid number 'x'", 2},
        {"[image]\nend inf\n", "Invalid end inf (0 to 10000 seconds)", 2},
        {"[image]\nend nan\n", "Invalid end nan (0 to 10000 seconds)", 2},
        {"[image]\nstart 5\nend 5\n", "Invalid duration: end 5 is not after start 5", 3},
        {"[image]\nstart 5\nend 4\n", "Invalid duration: end 4 is not after start 5", 3},
        {"[image]\nend 0\n", "Invalid duration: end 0 is not after start 0", 2},
        {"[image]\nlayer top\n", "Invalid number 'top'", 2},
        {"[image]\nlayer 7 8\n", "Invalid number '8'", 2},
        {"[image]\nlayer 1.5\n", "Invalid layer 1.5 (a whole number from -2147483648 to 2147483647)", 2},
        {"[image]\nlayer 3e9\n", "Invalid layer 3000000000 (a whole number from -2147483648 to 2147483647)", 2},
        {"[image]\nparam 0.3 zz 20\n", "Invalid number 'zz'", 2},
        {"[image]\nparam 1 2 3x\n", "Invalid number '3x'", 2},
        {"[image]\nspline a.spl soon\n", "Invalid number 'soon'", 2},
        {"[image]\nblend ONE\n", "Invalid blend 'ONE' (two blend factor names)", 2},
        {"[image]\nblend\n", "Invalid blend '' (two blend factor names)", 2},
        {"[image]\nblend ONE GL_ZERO\n", "Invalid blend factor 'GL_ZERO'", 2},
        {"[image]\nblend MINUS ONE\n", "Invalid blend factor 'MINUS'", 2},
        {"[image]\nalpha greater\n", "Invalid alpha 'greater' (a function name and one or two numbers)", 2},
        {"[image]\nalpha greater x\n", "Invalid number 'x'", 2},
        {"[image]\nalpha greater 0 1 2\n", "Invalid alpha 'greater 0 1 2' (a function name and one or two numbers)", 2},
        {"[image]\nalpha\n", "Invalid alpha '' (a function name and one or two numbers)", 2},
        {"[image]\nalpha BIGGER 0 1\n", "Invalid alpha function 'BIGGER'", 2},
        {"[image]\nspline\n", "Invalid spline '' (a spline file name and an optional duration)", 2},
        {"[image]\n" + repeat("param 1\n", 32) + "param\n", "Too many params (limited to 32)", 34},
        {"[image]\n" + repeat("string s\n", 32) + "string one more\n", "Too many strings (limited to 32)", 34},
        {"[image]\n" + repeat("spline a.spl 1\n", 32) + "spline b.spl\n", "Too many splines (limited to 32)", 34},
        // line numbers count physical lines, a CR LF pair ending one of them
        {"; a\r\n\r\n[image]\r\nstart 1\r\nbogus 1\r\n", "unknown section variable 'bogus' was found", 5},
        {"; a\r\r[image]\rbogus\r", "unknown section variable 'bogus' was found", 4},
    };
    for (const Row& row : rows) expectScriptError(row.script, row.message, row.line);
}

TEST_F(ScriptTest, UnknownKeywordEchoesTheLineBeforeTheError) {
    // For an unknown key the trace line ends with the line as read, CR LF included, then " but "
    // and a newline, before the fatal line.
    dir.write("x.kvs", "; one\n\n[image]\nstart 0\nwhatever 1 2\r\n");
    EXPECT_EXIT(loadScriptFile("./x.kvs"), ExitedWithCode(1),
                regexQuote("    Parsing file ./x.kvs Line 5... Examined line: \"whatever 1 2\r\n\" but \nError: "
                           "unknown section variable 'whatever' was found (file './x.kvs', line 5)"));
}

TEST_F(ScriptTest, ParamVectorOverflowNamesTheFileAndLine) {
    // 20 numbers plus 12 fill the 32 params exactly; with 13 on the last line the vector overflows
    // the room left and the error quotes that line's numbers, unlike the 'Too many params' error a
    // param line gets when no room is left at all.
    std::string twenty = "param 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n";
    load("[image]\n" + twenty + "param 1 2 3 4 5 6 7 8 9 10 11 12\n");
    EXPECT_EQ(allSections->paramCount, 32);
    expectScriptError("[image]\n" + twenty + "param 1 2 3 4 5 6 7 8 9 10 11 12 13\n",
                      "Script: too many floats in vector '1 2 3 4 5 6 7 8 9 10 11 12 13'", 3);
}

// Every number variable has a range; a value out of it, or one that is no number, names the
// variable, the value and the range.
TEST_F(ScriptTest, VariableRanges) {
    // A null message means the line must load without exiting. Integer variables refuse fractions
    // as out of range rather than rounding them, and values are echoed in the engine's own form:
    // 1e30 as '1e+30', 3e9 as 3000000000.
    struct Row {
        const char* line;
        const char* message;  // null: accepted
    };
    const Row rows[] = {
        {"record_fps 25\n", nullptr},
        {"record_fps 1\n", nullptr},
        {"record_fps 240\n", nullptr},
        {"record_fps 0\n", "record_fps 0 out of range (1 to 240)"},
        {"record_fps -25\n", "record_fps -25 out of range (1 to 240)"},
        {"record_fps nan\n", "record_fps nan out of range (1 to 240)"},
        {"record_fps 1e30\n", "record_fps 1e+30 out of range (1 to 240)"},
        {"record_fps 240.5\n", "record_fps 240.5 out of range (1 to 240)"},
        {"demo_start 10000\n", nullptr},
        {"demo_start nan\n", "demo_start nan out of range (0 to 10000)"},
        {"demo_start -1e30\n", "demo_start -1e+30 out of range (0 to 10000)"},
        {"demo_end nan\n", "demo_end nan out of range (0 to 10000)"},
        {"demo_end inf\n", "demo_end inf out of range (0 to 10000)"},
        {"demo_end 10000.5\n", "demo_end 10000.5 out of range (0 to 10000)"},
        {"gl_rttWidth 16\n", nullptr},
        {"gl_rttWidth 4096\n", nullptr},
        {"gl_rttWidth 0\n", "gl_rttWidth 0 out of range (16 to 4096, a whole number)"},
        {"gl_rttHeight 16384\n", "gl_rttHeight 16384 out of range (16 to 4096, a whole number)"},
        {"gl_width 640.5\n", "gl_width 640.5 out of range (1 to 8192, a whole number)"},
        {"gl_width 8193\n", "gl_width 8193 out of range (1 to 8192, a whole number)"},
        {"gl_multisampling 3\n", "gl_multisampling 3 out of range (0 to 2, a whole number)"},
        {"texture_detail -2\n", nullptr},
        {"gl_gamma 0\n", "gl_gamma 0 out of range (0.1 to 10)"},
        {"bpm 0\n", "bpm 0 out of range (1 to 100000)"},
        {"debug 3e9\n", "debug 3000000000 out of range (-2147483648 to 2147483647, a whole number)"},
        {"debug -7\n", nullptr},
        {"bpm x\n", "Invalid number 'x'"},
        {"gl_width abc\n", "Invalid number 'abc'"},
        {"gl_height 200px\n", "Invalid number '200px'"},
        {"fps\n", "Invalid number ''"},
    };
    for (const Row& row : rows) {
        if (row.message) expectScriptError(row.line, row.message, 1);
        else load(row.line);
    }
}

// What many editors write before the text of a file: the mark belongs to no line, in scripts,
// spline files and object layer scripts alike; elsewhere in a file it is no mark.
TEST_F(ScriptTest, ByteOrderMarkIsNoPartOfTheFirstLine) {
    const std::string mark = "\xEF\xBB\xBF";
    // The mark is dropped from the first line in all three readers: the script's 'loop 1' reads as
    // a variable, the spline file gives 3 channels and 2 keys, and the layer script's first line
    // '{' opens a layer whose mode is read.
    load(mark + "loop 1\n[image]\nstart 2\nend 3\n");
    EXPECT_EQ(config.loop, 1);
    ASSERT_NE(allSections, nullptr);
    EXPECT_EQ(allSections->startTime, 2.0f);
    dir.write("k.spl", mark + "1 2 3\n4 5 6\n");
    Spline* spline = splineLoad("k.spl");
    EXPECT_EQ(spline->channelCount, 3);
    EXPECT_EQ(spline->keyCount, 2);
    EXPECT_EQ(spline->keys[0].values[0], 1.0f);
    dir.write("layers.txt", mark + "{\nmode color\n");
    ObjectLayer* layers = loadObjectLayers("layers.txt");
    ASSERT_NE(layers, nullptr);
    EXPECT_EQ(layers->mode, renderModeByName("color"));
    // a mark on a later line is text like any other
    expectScriptError("loop 1\n" + mark + "loop 1\n", "Unknown variable '" + mark + "loop'", 2);
}

TEST_F(ScriptTest, OpeningErrors) {
    // A missing file and a directory named like a script both end the process with status 1 and
    // the opening error; for the missing file the trace has already printed "Opening script file
    // ..." before it.
    EXPECT_EXIT(loadScriptFile("./missing.kvs"), ExitedWithCode(1),
                regexQuote("Opening script file ./missing.kvs... \nError: error opening script file "
                           "'./missing.kvs'"));
    // a directory is no script, even when its name says so
    ASSERT_EQ(runCommand("mkdir '" + dir.file("folder.kvs") + "'"), 0);
    EXPECT_EXIT(loadScriptFile("./folder.kvs"), ExitedWithCode(1),
                regexQuote("Error: error opening script file './folder.kvs'"));
}

// ---------------------------------------------------------------------------------------------
// Limits: nothing is cut silently

TEST_F(ScriptTest, LineLengthLimit) {
    struct Row {
        std::string script;
        int ok;
    };
    // a comment of n characters in all, line end included
    auto comment = [](int n, const std::string& end) { return ";" + std::string(n - 1 - end.size(), 'c') + end; };
    const Row rows[] = {
        {"fps 1\n" + comment(255, "\n") + "fps 2\n", 1},
        {"fps 1\n" + comment(256, "\n") + "fps 2\n", 0},
        {"fps 1\r\n" + comment(255, "\r\n") + "fps 2\r\n", 1},
        {"fps 1\r\n" + comment(256, "\r\n") + "fps 2\r\n", 0},
        {"fps 1\r" + comment(255, "\r") + "fps 2\r", 1},
        {"fps 1\r" + comment(256, "\r") + "fps 2\r", 0},
        {"fps 1\n" + comment(900, "\n") + "fps 2\n", 0},
        {"fps 1\nfps 2\n" + comment(255, ""), 1},  // the last line needs no line end
        {"fps 1\n" + comment(256, "") + "\n", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script.size());
        if (row.ok) {
            config.fps = 0;
            load(row.script);
            EXPECT_EQ(config.fps, 2);
        } else {
            expectScriptError(row.script, "Line too long (limited to 255 characters)", 2);
        }
    }
}

TEST_F(ScriptTest, WordLengthLimits) {
    // Keys, values and section names hold 63 characters and 64 is refused with its limit named.
    // The value keeps its trailing blank, so w63 plus "x " is 65 characters and refused though the
    // blanks before it are dropped; '[' + w63 + ']' is within limits and only unknown, with all 63
    // characters in the message.
    const std::string w63(63, 'w'), w64(64, 'w');
    load("demo_name " + w63 + "\n[image]\nstring " + w63 + "\nspline " + w63 + "\n");
    EXPECT_EQ(std::string(config.demo_name), w63);
    EXPECT_EQ(std::string(allSections->strings[0]), w63);
    EXPECT_EQ(std::string(allSections->splineFiles[0]), w63);

    expectScriptError("demo_name " + w64 + "\n", "Value too long (limited to 63 characters)", 1);
    expectScriptError(w64 + " 1\n", "Key too long (limited to 63 characters)", 1);
    expectScriptError("[image]\nstring " + w64 + "\n", "Value too long (limited to 63 characters)", 2);
    expectScriptError("[image]\nstring   " + w63 + "x \r\n", "Value too long (limited to 63 characters)", 2);
    expectScriptError("[image]\n" + w64 + "\n", "Key too long (limited to 63 characters)", 2);
    expectScriptError("[" + w64 + "]\n", "Section name too long (limited to 63 characters)", 1);
    expectScriptError("[" + w63 + "]\n", "Unknown section '" + w63 + "'", 1);
    expectScriptError("[" + w63 + "]]\n", "Section name too long (limited to 63 characters)", 1);
}

// ---------------------------------------------------------------------------------------------
// The scan

TEST_F(ScriptTest, ScanReadsScriptsDepthFirstInNameOrderAndSkipsOthers) {
    // scanScriptDirectory opens only names ending exactly in lower-case '.kvs', so backups,
    // 'upper.KVS', a file named 'kvs' and 'b.kvsx' are skipped, and the two '.app' directories,
    // whatever their letter case, are not entered.
    for (const char* path : {"a.kvs", "sub/b.kvs", "sub/deeper/c.kvs", "sub/deeper/skip.txt", "Orvanel.app/x.kvs",
                             "sub/ORVANEL.APP/y.kvs", "notes.kvs.bak", "intro.kvs~", ".intro.kvs.swp", "upper.KVS",
                             "sub/kvs", "sub/b.kvsx", "Z.kvs", "sub/A.kvs"})
        dir.write(path, "; script\n");
    // byte order: capitals before small letters, a directory where its name falls
    std::vector<std::string> expected = {"./Z.kvs", "./a.kvs", "./sub/A.kvs", "./sub/b.kvs", "./sub/deeper/c.kvs"};
    testing::internal::CaptureStderr();
    // 'b.kvs' sorts before 'deeper', so sub/deeper/c.kvs is opened after sub/b.kvs.
    scanScriptDirectory(".");
    EXPECT_EQ(openedScripts(testing::internal::GetCapturedStderr()), expected);
}

TEST_F(ScriptTest, ScanReadsADirectoryBeforeTheScriptOfTheSameName) {
    // 'pack.kvs' is a directory: the scan descends into it and reads inner.kvs, then, going by the
    // name, tries to open the directory itself as a script and exits with the opening error.
    dir.write("pack.kvs/inner.kvs", "fps 3\n");
    // the directory is scanned first, then fails to open as a script
    EXPECT_EXIT(scanScriptDirectory("."), ExitedWithCode(1),
                regexQuote("Opening script file ./pack.kvs/inner.kvs... done.") + ".*" +
                    regexQuote("Error: error opening script file './pack.kvs'"));
}

TEST_F(ScriptTest, ScanLaterScriptsOverwriteVariables) {
    // Variables and sections from a scanned script reach config and allSections as they do from
    // loadScriptFile.
    dir.write("only/one.kvs", "fps 4\ndemo_start 1.5\n[image]\nstart 2\n");
    testing::internal::CaptureStderr();
    scanScriptDirectory(".");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(config.fps, 4);
    EXPECT_EQ(config.demo_start, 1.5f);
    ASSERT_NE(allSections, nullptr);
    EXPECT_EQ(allSections->startTime, 2.0f);
    // a missing directory is no error
    testing::internal::CaptureStderr();
    scanScriptDirectory("./nowhere");
    // A missing directory prints nothing at all, not even a trace line.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ScriptTest, ScanPathLimit) {
    // "./" + 100 + "/" + 100 + "/" + name: a name of 51 characters makes 255 in all
    const std::string a(100, 'a'), b(100, 'b');
    // 47 characters plus '.kvs' is the 51-character name, 255 in all, and the script is read.
    dir.write(a + "/" + b + "/" + std::string(47, 'n') + ".kvs", "fps 5\n");
    testing::internal::CaptureStderr();
    scanScriptDirectory(".");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(config.fps, 5);

    // One more character makes 256, and the scan exits naming the whole path.
    const std::string longer = std::string(48, 'n') + ".kvs";
    dir.write(a + "/" + b + "/" + longer, "fps 6\n");
    EXPECT_EXIT(scanScriptDirectory("."), ExitedWithCode(1),
                regexQuote("Error: Script path too long (limited to 255 characters): './" + a + "/" + b + "/" +
                           longer + "'"));
}

// A link back up the tree, or a second link to one directory, would read its scripts again: every
// section twice, a fade stacked on itself.
TEST_F(ScriptTest, ScanReadsEachRealDirectoryOnce) {
    dir.write("a.kvs", "[background]\nstart 0\nend 1\n");
    dir.write("parts/b.kvs", "[background]\nstart 1\nend 2\n");
    // Three links: 'self' back to the top, 'parts/up' to the parent of parts, and 'twin' a second
    // way into parts; each must be left out with its own warning, leaving the 2 sections from
    // a.kvs and parts/b.kvs.
    ASSERT_EQ(symlink(".", dir.file("self").c_str()), 0);
    ASSERT_EQ(symlink("..", dir.file("parts/up").c_str()), 0);
    ASSERT_EQ(symlink("parts", dir.file("twin").c_str()), 0);
    for (int pass = 0; pass < 2; pass++) {  // a scan again (live editing) reads everything again
        // The second pass shows the record of directories read is cleared between scans.
        allSections = nullptr;
        testing::internal::CaptureStderr();
        scanScriptDirectory(".");
        std::string err = testing::internal::GetCapturedStderr();
        int sections = 0;
        for (const Section* s = allSections; s; s = s->next) sections++;
        keptAlive.push_back(allSections);
        EXPECT_EQ(sections, 2) << err;
        int warnings = 0;
        // Searching again from at + 1 counts each "Warning: " once; exactly 3 means one per link
        // and none for the real directories.
        for (size_t at = err.find("Warning: "); at != std::string::npos; at = err.find("Warning: ", at + 1)) warnings++;
        EXPECT_EQ(warnings, 3) << err;
        EXPECT_NE(err.find("message 'Directory './self' was read already (a link back into the tree?): left out'"),
                  std::string::npos) << err;
        EXPECT_NE(err.find("'./parts/up' was read already"), std::string::npos) << err;
        EXPECT_NE(err.find("'./twin' was read already"), std::string::npos) << err;
    }
}

// ---------------------------------------------------------------------------------------------
// Archives

TEST_F(ScriptTest, ScanDoesNotOpenScriptsInsideArchives) {
    // The scan lists the member under './data.dat/', yet opening that path as a script fails and
    // ends the process.
    makeZip(dir, "data.dat", {{"scripts/intro.kvs", "fps 1\n"}});
    EXPECT_EXIT(scanScriptDirectory("."), ExitedWithCode(1),
                regexQuote("Error: error opening script file './data.dat/scripts/intro.kvs'"));
}

TEST_F(ScriptTest, ArchiveMemberReadsLikeARealFile) {
    // The same CR LF script is loaded as a real file and as a member of pack.zip reached as
    // pack/scripts/member.kvs; the member's trace must equal the real one with only the path
    // changed, and the final CR LF must make no eighth line.
    const std::string script = "; crlf\r\nfps 7\r\n\r\n[image]\r\nstart 1\r\nend 3\r\nstring a b\r\n";
    dir.write("real.kvs", script);
    makeZip(dir, "pack.zip", {{"scripts/member.kvs", script}});

    testing::internal::CaptureStderr();
    loadScriptFile("./real.kvs");
    std::string realTrace = testing::internal::GetCapturedStderr();
    // The real file's section is set aside and fps cleared, so the member's results cannot come
    // from the first load.
    Section* real = allSections;
    allSections = nullptr;
    keptAlive.push_back(real);
    config.fps = 0;

    testing::internal::CaptureStderr();
    loadScriptFile("pack/scripts/member.kvs");
    std::string memberTrace = testing::internal::GetCapturedStderr();

    EXPECT_EQ(config.fps, 7);
    ASSERT_NE(allSections, nullptr);
    EXPECT_EQ(allSections->duration, real->duration);
    EXPECT_STREQ(allSections->strings[0], "a b");
    EXPECT_NE(memberTrace.find("Line 7... found string \"a b\"\n"), std::string::npos) << memberTrace;
    EXPECT_EQ(memberTrace.find("Line 8"), std::string::npos) << memberTrace;
    std::string renamed = realTrace;
    // Every occurrence of the real path is swapped for the member path, so any other difference in
    // the traces fails the comparison.
    for (size_t at; (at = renamed.find("./real.kvs")) != std::string::npos;)
        renamed.replace(at, strlen("./real.kvs"), "pack/scripts/member.kvs");
    EXPECT_EQ(memberTrace, renamed);

    makeZip(dir, "bad.zip", {{"bad.kvs", "; a\r\n[image]\r\n\r\nnope\r\n"}});
    EXPECT_EXIT(loadScriptFile("bad/bad.kvs"), ExitedWithCode(1),
                scriptErrorRegex("unknown section variable 'nope' was found", "bad/bad.kvs", 4));
}
