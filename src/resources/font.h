// The bitmap font: one picture of 16 x 16 glyph cells, printed in window pixels.
#pragma once

#include <stddef.h>

#define FONT_TEXT_SIZE 256  // fontPrint's buffer: 255 characters and the terminator

// A font and its pen; passed by value to the print routines, so a caller may move or tint a copy.
struct Font {
    const char* path;     // the font picture
    const char* charset;  // the character of each grid cell, in cell order (Windows-1252 bytes)
    int texture;          // texture slot of the picture
    int columns;          // cells per row
    int rows;             // rows of cells
    float x, y;           // pen position in window pixels, y downwards
    float cellSize;       // glyph quad size and line height: texture width / columns
    float scale;          // advance per character = scale * cellSize
    float colour[4];      // RGBA
};

// One glyph as fontPrint places it: a cell of the grid at a pen position.
struct FontGlyph {
    int cell;
    float x, y;
};

extern Font engineFont;  // loaded at start-up, used by the overlays; written by fontInit only

// The 167 cells of the engine font picture; the cells after them hold no character.
extern const char fontEngineCharset[];

#define FONT_REASON_SIZE 1024  // why a font picture cannot be used, NUL included

// Fills the record and loads and uploads the picture; fatal when it cannot be loaded, with the
// texture manager's message and what the font is for.
void fontInit(Font* font, const char* charset, int columns, int rows, const char* path);

// fontInit without the fatal end: 0 with the texture manager's message in `reason` when the
// picture cannot be loaded (the record is then unchanged).
int fontInitIfUsable(Font* font, const char* charset, int columns, int rows, const char* path, char* reason,
                     size_t reasonSize);

// Formats the text like vsprintf into a buffer of FONT_TEXT_SIZE bytes and draws it at the
// font's position with additive blending; text beyond 255 characters is cut off.
void fontPrint(Font font, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Draws one glyph at the font's position; characters outside the charset draw nothing.
void fontDrawChar(Font font, unsigned char c);

// Pushes a window-pixel projection, origin at the top left; fontEnd2D pops it.
void fontBegin2D();
void fontEnd2D();

// The first cell that holds `c`, or -1.
int fontCellOf(const Font* font, unsigned char c);

// Formats into `buffer` of FONT_TEXT_SIZE bytes, cut at its end; returns the stored length.
int fontFormat(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Places the glyphs of `text` as fontPrint draws them: every character advances the pen, a line
// feed returns it to x = -cellSize on the next line. Writes at most `capacity` glyphs, only for
// characters that have a cell, and returns their count.
int fontLayout(const Font* font, const char* text, FontGlyph* glyphs, int capacity);
