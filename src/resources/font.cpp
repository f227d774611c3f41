// The bitmap font: glyph cells of one picture, text laid out and drawn in window pixels.
#include "resources/font.h"

#include <GL/gl.h>
#include <assert.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "core/config.h"
#include "core/report.h"
#include "resources/texture.h"

Font engineFont = {};

// Windows-1252 bytes, 16 cells a row. The repeated entries (a second "-" where the underscore
// would be, plain letters among the accented ones) are never reached: a character draws from
// the first cell that holds it. Separate literals keep each hex escape from eating the next letter.
const char fontEngineCharset[] =
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?"
    "@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^-"
    "`abcdefghijklmno"
    "pqrstuvwxyz{|}~ "
    "C\xAA<\xBA+'\xBA'>\xBF\xC0\xC1\xC2" "AAA"
    "A\xC7\xC8\xC9" "EE\xCC\xCD" "II\xD1\xD2\xD3" "OOO"
    "0\xD9\xDA" "UU\xDD" "pb\xE0\xE1" "aaaaa\xE7"
    "\xE8\xE9" "ee\xEC\xED" "ii\xF1\xF2\xF3" "oooo\xF9"
    "\xFA" "uu\xFD" "yy ";

int fontInitIfUsable(Font* font, const char* charset, int columns, int rows, const char* path, char* reason,
                     size_t reasonSize) {
    assert(columns > 0 && rows > 0);
    int texture = textureLoadIfUsable(path, reason, reasonSize);
    if (texture < 0) return 0;
    font->path = path;
    font->charset = charset;
    font->texture = texture;
    textureSetFlags(font->texture, TEX_LINEAR | TEX_CLAMP);
    textureUpload(font->texture);
    font->columns = columns;
    font->rows = rows;
    font->x = 0.0f;
    font->y = 0.0f;
    font->scale = 1.0f;
    for (int i = 0; i < 4; i++) font->colour[i] = 1.0f;
    font->cellSize = (float)textureTable.slots[font->texture]->width / (float)columns;
    return 1;
}

void fontInit(Font* font, const char* charset, int columns, int rows, const char* path) {
    char reason[FONT_REASON_SIZE];
    // the texture manager's message alone would not say why a demo without text needs the file
    if (!fontInitIfUsable(font, charset, columns, rows, path, reason, sizeof reason))
        fatalError("%s (the engine font: every demo needs it, for the overlays and the text sections)", reason);
}

int fontCellOf(const Font* font, unsigned char c) {
    if (c == '\0') return -1;
    const char* at = strchr(font->charset, (char)c);
    return at ? (int)(at - font->charset) : -1;
}

// vsnprintf cuts long text at the buffer's end and always terminates it.
static int fontFormatV(char* buffer, const char* format, va_list args) {
    int length = vsnprintf(buffer, FONT_TEXT_SIZE, format, args);
    if (length < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return length < FONT_TEXT_SIZE ? length : FONT_TEXT_SIZE - 1;
}

int fontFormat(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = fontFormatV(buffer, format, args);
    va_end(args);
    return length;
}

int fontLayout(const Font* font, const char* text, FontGlyph* glyphs, int capacity) {
    const float advance = font->scale * font->cellSize;
    float x = font->x, y = font->y;
    int count = 0;
    for (const unsigned char* c = (const unsigned char*)text; *c; c++) {
        if (*c == '\n') {
            // the advance below then brings the pen to the left edge at scale 1
            x = -font->cellSize;
            y += font->cellSize;
        }
        int cell = fontCellOf(font, *c);
        if (cell >= 0 && count < capacity) glyphs[count++] = {cell, x, y};
        x += advance;
    }
    return count;
}

void fontBegin2D() {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, config.gl_width, config.gl_height, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void fontEnd2D() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// One glyph quad; texture coordinate t = 0 is the picture's top row and y grows downwards, so
// the glyph stands upright.
static void fontDrawCell(const Font* font, int cell, float x, float y) {
    const float s0 = (float)(cell % font->columns) / (float)font->columns;
    const float t0 = (float)(cell / font->columns) / (float)font->rows;
    const float s1 = s0 + 1.0f / (float)font->columns;
    const float t1 = t0 + 1.0f / (float)font->rows;
    const float size = font->cellSize;
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0); glVertex2f(0.0f, 0.0f);
    glTexCoord2f(s0, t1); glVertex2f(0.0f, size);
    glTexCoord2f(s1, t1); glVertex2f(size, size);
    glTexCoord2f(s1, t0); glVertex2f(size, 0.0f);
    glEnd();
    glPopMatrix();
}

void fontDrawChar(Font font, unsigned char c) {
    int cell = fontCellOf(&font, c);
    if (cell >= 0) fontDrawCell(&font, cell, font.x, font.y);
}

void fontPrint(Font font, const char* format, ...) {
    if (!format) return;
    char text[FONT_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    fontFormatV(text, format, args);
    va_end(args);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    textureBind(font.texture);
    fontBegin2D();
    glColor4fv(font.colour);
    FontGlyph glyphs[FONT_TEXT_SIZE];
    int count = fontLayout(&font, text, glyphs, FONT_TEXT_SIZE);
    for (int i = 0; i < count; i++) fontDrawCell(&font, glyphs[i].cell, glyphs[i].x, glyphs[i].y);
    glDisable(GL_BLEND);
    fontEnd2D();
}
