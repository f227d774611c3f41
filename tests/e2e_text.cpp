// The text section in recorded frames, drawn with the test font, whose every cell is a flat colour
// that names it: which glyph stands where, for each alignment, advance and line, and the
// characters of a script in UTF-8 or in Latin-1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

const int WIDTH = 160, HEIGHT = 120;
const int GLYPH = 16;  // pixels: the size in the spline is 16 / 120 of the view's height

// The font cell of a character: the engine font's order, 'A' at 33, 'É' (0xC9) at 115.
int cellOf(char c) {
    return (unsigned char)c == 0xC9 ? 115 : c - ' ';
}

// One frame of a text section at x 0.25 (40 pixels), top at 0.75 (30 pixels from the top).
Picture drawText(const std::string& params, const std::vector<std::string>& lines, const std::string& extra = "") {
    TempDir dir;
    dir.write("place.spl", "0.25 0.75 " + std::to_string(GLYPH / (double)HEIGHT) + "\n");
    dir.write("colour.spl", "1 1 1 1\n");
    std::string section = "[text]\nstart 0\nend 1\nlayer 1\nparam " + params + "\nstring data/fonts/font.tga\n";
    for (const std::string& line : lines) section += "string " + line + "\n";
    section += "spline place.spl\nspline colour.spl\n" + extra;
    RunResult run = runDemo(dir.path, recordingScript(0.04f, 25.0f, WIDTH, HEIGHT) + "gl_panoramic 0\n" + section);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<Picture> frames = readRecordedFrames(dir.path);
    EXPECT_FALSE(frames.empty());
    return frames.empty() ? Picture{} : frames.back();
}

// The cell drawn at the middle of a glyph whose top left corner is at (x, y); -1 for none.
int cellAt(const Picture& p, int x, int y) {
    return fontCellOfColour(p.at(x + GLYPH / 2, y + GLYPH / 2));
}

TEST(TextSection, GlyphsStandInTheirLinesForEachAlignment) {
    struct Case {
        const char* params;
        int firstX;  // of "AB", the first line; "C" under it starts where its alignment puts it
        int secondX;
    } cases[] = {
        {"0", 40, 40},                        // left: each line starts at x
        {"1", 40 - GLYPH, 40 - GLYPH / 2},    // centred on x
        {"2", 40 - 2 * GLYPH, 40 - GLYPH},    // ending at x
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        Picture p = drawText(c.params, {"AB", "C"});
        ASSERT_EQ(p.width, WIDTH);
        EXPECT_EQ(cellAt(p, c.firstX, 30), cellOf('A'));
        EXPECT_EQ(cellAt(p, c.firstX + GLYPH, 30), cellOf('B'));
        EXPECT_EQ(cellAt(p, c.secondX, 30 + GLYPH), cellOf('C'));
        // nothing above the first line, before it, or under the last
        EXPECT_EQ(fontCellOfColour(p.at(c.firstX + GLYPH / 2, 30 - 2)), -1);
        EXPECT_EQ(fontCellOfColour(p.at(c.firstX - 2, 30 + GLYPH / 2)), -1);
        EXPECT_EQ(fontCellOfColour(p.at(c.secondX + GLYPH / 2, 30 + 2 * GLYPH + 2)), -1);
    }
}

TEST(TextSection, AdvanceSetsTheLettersCloserAndMissingCharactersLeaveAGap) {
    // half a glyph apart: B covers the right half of A, and ends half a glyph earlier
    Picture close = drawText("0 0.5", {"AB"});
    EXPECT_EQ(fontCellOfColour(close.at(40 + 4, 38)), cellOf('A'));
    EXPECT_EQ(fontCellOfColour(close.at(40 + 12, 38)), cellOf('B'));
    EXPECT_EQ(fontCellOfColour(close.at(48 + 12, 38)), cellOf('B'));
    EXPECT_EQ(fontCellOfColour(close.at(64 + 2, 38)), -1);
    // the underscore has no cell: its place stays empty, and C comes one glyph later
    Picture gap = drawText("0", {"A_C"});
    EXPECT_EQ(cellAt(gap, 40, 30), cellOf('A'));
    EXPECT_EQ(cellAt(gap, 40 + GLYPH, 30), -1);
    EXPECT_EQ(cellAt(gap, 40 + 2 * GLYPH, 30), cellOf('C'));
}

TEST(TextSection, Utf8AndLatin1ScriptsDrawTheSameLetter) {
    for (const char* line : {"\xC3\x89", "\xC9"}) {
        SCOPED_TRACE(line);
        Picture p = drawText("0", {line});
        EXPECT_EQ(cellAt(p, 40, 30), 115);
        // a UTF-8 sequence is one character: nothing after it
        EXPECT_EQ(cellAt(p, 40 + GLYPH, 30), -1);
    }
}

TEST(TextSection, ColourSplineTintsAndItsAlphaFades) {
    // the colour multiplies the glyph's; at alpha 0.5 the glyph is laid half over the black
    Picture p = drawText("0", {"A"}, "");
    const uint8_t* full = p.at(40 + GLYPH / 2, 30 + GLYPH / 2);
    TempDir dir;
    dir.write("place.spl", "0.25 0.75 " + std::to_string(GLYPH / (double)HEIGHT) + "\n");
    dir.write("half.spl", "1 0 1 0.5\n");
    RunResult run = runDemo(dir.path, recordingScript(0.04f, 25.0f, WIDTH, HEIGHT) +
                                          "gl_panoramic 0\n[text]\nstart 0\nend 1\nlayer 1\nparam 0\n"
                                          "string data/fonts/font.tga\nstring A\nspline place.spl\nspline half.spl\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<Picture> frames = readRecordedFrames(dir.path);
    ASSERT_FALSE(frames.empty());
    const uint8_t* tinted = frames.back().at(40 + GLYPH / 2, 30 + GLYPH / 2);
    EXPECT_NEAR(tinted[0], full[0] / 2, 3) << describePixel(tinted) << " from " << describePixel(full);
    EXPECT_LE(tinted[1], 2) << describePixel(tinted);
    EXPECT_NEAR(tinted[2], full[2] / 2, 3) << describePixel(tinted) << " from " << describePixel(full);
}

}  // namespace
