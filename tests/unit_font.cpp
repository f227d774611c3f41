// Bitmap font: the engine's character set, the glyph layout of a print and the text buffer.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "resources/font.h"

namespace {

// Checks how the engine font maps bytes to cells, where fontLayout puts each glyph, and how
// fontFormat and fontLayout stop at their limits. testFont builds a 16 by 16 grid over
// fontEngineCharset with a chosen cell size, scale and pen origin. layout sizes a glyph vector to
// FONT_TEXT_SIZE, lets fontLayout fill it and trims it to the returned count. The cases compare
// cells and pen positions, so a change to the charset, the advance or the line-feed rule shows up
// here.
Font testFont(float cellSize, float scale, float x = 0.0f, float y = 0.0f) {
    Font font = {};
    font.charset = fontEngineCharset;
    font.columns = 16;
    font.rows = 16;
    font.cellSize = cellSize;
    font.scale = scale;
    font.x = x;
    font.y = y;
    return font;
}

// Resizing to the returned count leaves size() equal to the glyphs actually drawn, so tests can
// compare lengths directly.
std::vector<FontGlyph> layout(const Font& font, const std::string& text) {
    std::vector<FontGlyph> glyphs(FONT_TEXT_SIZE);
    glyphs.resize(fontLayout(&font, text.c_str(), glyphs.data(), (int)glyphs.size()));
    return glyphs;
}

TEST(FontCharset, CellsOfTheEngineFont) {
    // The length pins the charset, so any added or removed byte fails here before the cell cases
    // below shift.
    EXPECT_EQ(strlen(fontEngineCharset), 167u);
    Font font = testFont(16, 1);
    struct Case {
        unsigned char c;
        int cell;
    } cases[] = {
        {' ', 0},   {'!', 1},   {'/', 15},  {'0', 16},  {'?', 31},  {'@', 32},  {'A', 33},  {'O', 47},
        {'P', 48},  {'\\', 60}, {'^', 62},  {'-', 13},  {'`', 64},  {'a', 65},  {'z', 90},  {'~', 94},
        {0xAA, 97}, {0xBA, 99}, {'+', 11},  {'\'', 7},  {0xBF, 105}, {0xC0, 106}, {0xC2, 108},
        {0xC7, 113}, {0xC9, 115}, {0xD3, 124}, {0xD9, 129}, {0xDD, 133}, {0xE0, 136}, {0xE7, 143},
        {0xE8, 144}, {0xF1, 152}, {0xF9, 159}, {0xFA, 160}, {0xFD, 163},
        // never in the table: they draw nothing
        {'_', -1},  {'\t', -1}, {'\n', -1}, {0x80, -1}, {0xFF, -1}, {0xC3, -1}, {0, -1},
    };
    // The byte is printed as an int so a failing high byte or control code is named readably.
    for (const Case& c : cases) EXPECT_EQ(fontCellOf(&font, c.c), c.cell) << "byte " << (int)c.c;
}

// The advance is cellSize times scale: at 16 and 1, "fps 60" places the space (cell 0) at x 48.
// Bytes with cell -1 get no glyph but still advance, so "a_b" puts b at 32. A line feed sends x to
// 0, not to font.x, and moves y down by cellSize: 10 plus 16 gives 26.
TEST(FontLayout, EveryCharacterAdvancesThePen) {
    struct Glyph {
        int cell;
        float x, y;
    };
    struct Case {
        const char* name;
        Font font;
        std::string text;
        std::vector<Glyph> expected;
    } cases[] = {
        {"fps 60: six quads, the space among them", testFont(16, 1), "fps 60",
         {{70, 0, 0}, {80, 16, 0}, {83, 32, 0}, {0, 48, 0}, {22, 64, 0}, {16, 80, 0}}},
        {"from the font's position, half advance", testFont(8, 0.5f, 100, 50), "ab",
         {{65, 100, 50}, {66, 104, 50}}},
        {"an underscore leaves a gap", testFont(16, 1), "a_b", {{65, 0, 0}, {66, 32, 0}}},
        {"a tab and a byte outside the table too", testFont(16, 1), "a\t\x80" "b", {{65, 0, 0}, {66, 48, 0}}},
        {"a line feed returns to the left edge", testFont(16, 1, 40, 10), "a\nb",
         {{65, 40, 10}, {66, 0, 26}}},
        {"after a line feed at scale 0.5 the pen starts left of the edge", testFont(16, 0.5f, 40, 0), "a\nbc",
         {{65, 40, 0}, {66, -8, 16}, {67, 0, 16}}},
        {"two line feeds", testFont(8, 1), "\n\nx", {{88, 0, 16}}},
        {"accented letter", testFont(8, 1), "\xC9", {{115, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FontGlyph> glyphs = layout(c.font, c.text);
        // ASSERT rather than EXPECT, so a wrong count stops the case before the loop indexes past
        // the shorter vector.
        ASSERT_EQ(glyphs.size(), c.expected.size());
        for (size_t i = 0; i < glyphs.size(); i++) {
            EXPECT_EQ(glyphs[i].cell, c.expected[i].cell) << "glyph " << i;
            EXPECT_FLOAT_EQ(glyphs[i].x, c.expected[i].x) << "glyph " << i;
            EXPECT_FLOAT_EQ(glyphs[i].y, c.expected[i].y) << "glyph " << i;
        }
    }
}

TEST(FontLayout, StopsAtTheCapacity) {
    Font font = testFont(8, 1);
    FontGlyph glyphs[3];
    // With room for 3 glyphs, "abcdef" returns 3, and the last slot holds 'c' (cell 67).
    EXPECT_EQ(fontLayout(&font, "abcdef", glyphs, 3), 3);
    EXPECT_EQ(glyphs[2].cell, 67);
}

TEST(FontFormat, LongTextIsCutAtTheBufferEnd) {
    // guards on both sides of the buffer catch a write past it
    struct Guarded {
        char before[16];
        char text[FONT_TEXT_SIZE];
        char after[16];
    } guarded;
    // Every byte starts as 0x5A, so any byte changed outside text shows up in the guard checks.
    memset(&guarded, 0x5A, sizeof guarded);
    std::string longText(1000, 'x');
    // The return is the number of characters kept, FONT_TEXT_SIZE - 1, not the length the full
    // text would have needed.
    EXPECT_EQ(fontFormat(guarded.text, "%s and %d", longText.c_str(), 42), FONT_TEXT_SIZE - 1);
    EXPECT_EQ(std::string(guarded.text), longText.substr(0, FONT_TEXT_SIZE - 1));
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(guarded.before[i], 0x5A);
        EXPECT_EQ(guarded.after[i], 0x5A);
    }
    // %.0f rounds 59.6 to 60, giving the six characters of "fps 60".
    EXPECT_EQ(fontFormat(guarded.text, "fps %.0f", 59.6), 6);
    EXPECT_STREQ(guarded.text, "fps 60");

    Font font = testFont(8, 1);
    fontFormat(guarded.text, "%s", longText.c_str());
    // A full buffer lays out one glyph per character, which still fits in layout's FONT_TEXT_SIZE
    // vector.
    EXPECT_EQ(layout(font, guarded.text).size(), (size_t)FONT_TEXT_SIZE - 1);
}

}  // namespace
