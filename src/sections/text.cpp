// text: lines of text in a bitmap font, placed, sized and coloured by splines.
#include "sections/sections.h"

#include <GL/gl.h>

#include "core/report.h"
#include "core/section.h"
#include "core/text.h"
#include "platform/screen_geometry.h"
#include "resources/draw.h"
#include "resources/font.h"
#include "resources/spline.h"
#include "resources/texture.h"

#define TEXT_FIRST_LINE 1  // strings[0] is the font picture, the lines follow

enum TextAlignment { TEXT_ALIGN_LEFT, TEXT_ALIGN_CENTRE, TEXT_ALIGN_RIGHT };

#define TEXT_MAX_ADVANCE 10.0f

struct TextData {
    Font font;      // the picture's glyph cells; its pen and colour are not used
    int alignment;  // TextAlignment
    float advance;  // from one character to the next, in glyph widths
};

void textSectionLoad() {
    const Section* s = currentSection;
    if (s->paramCount != 1 && s->paramCount != 2) sectionError("1 or 2 params needed");
    if (s->stringCount < TEXT_FIRST_LINE + 1) sectionError("at least 2 strings needed");
    sectionCheckSplines(2);
    const float alignment = s->params[0];
    if (alignment != 0.0f && alignment != 1.0f && alignment != 2.0f)
        sectionError("alignment %g is none of 0 (left), 1 (centre), 2 (right)", alignment);
    // a glyph cell is wider than most glyphs: a smaller advance sets the letters closer
    const float advance = s->paramCount == 2 ? s->params[1] : 1.0f;
    if (!(advance >= 0.0f && advance <= TEXT_MAX_ADVANCE))
        sectionError("advance %g out of range (0 to %g)", advance, TEXT_MAX_ADVANCE);
    TextData* v = (TextData*)sectionAllocateVars(sizeof(TextData));
    v->alignment = (int)alignment;
    v->advance = advance;
    char reason[FONT_REASON_SIZE];
    if (!fontInitIfUsable(&v->font, fontEngineCharset, 16, 16, s->strings[0], reason, sizeof reason))
        sectionError("%s (the font picture of the text)", reason);
}

// The font cell of each character of a line as the engine reads script text (UTF-8, else
// Windows-1252), -1 for a character the font has no cell for; returns the character count.
static int textCells(const Font* font, const char* line, int* cells, int capacity) {
    int count = 0;
    while (unsigned c = textNextCharacter(&line)) {
        if (count == capacity) break;
        const int byte = textWindows1252Byte(c);
        cells[count++] = byte > 0 ? fontCellOf(font, (unsigned char)byte) : -1;
    }
    return count;
}

// One glyph of `width` x `height` screen units with its top left corner at (x, y).
static void textGlyph(const Font* font, int cell, float x, float y, float width, float height) {
    const float s0 = (float)(cell % font->columns) / (float)font->columns;
    const float t0 = (float)(cell / font->columns) / (float)font->rows;
    const float s1 = s0 + 1.0f / (float)font->columns;
    const float t1 = t0 + 1.0f / (float)font->rows;
    // texture coordinate t = 0 is the picture's top row, and y grows upwards here
    glTexCoord2f(s0, t0); glVertex2f(x, y);
    glTexCoord2f(s0, t1); glVertex2f(x, y - height);
    glTexCoord2f(s1, t1); glVertex2f(x + width, y - height);
    glTexCoord2f(s1, t0); glVertex2f(x + width, y);
}

void textSectionExec() {
    const Section* s = currentSection;
    const TextData* v = (const TextData*)s->vars;
    float place[SPLINE_MAX_CHANNELS] = {}, colour[SPLINE_MAX_CHANNELS] = {};
    sectionSplineValue(0, s->runTime, place);
    sectionSplineValue(1, s->runTime, colour);
    // glyphs are square on the screen: the size is a fraction of the view's height
    const float height = place[2];
    const float width = viewWidth > 0 ? height * (float)viewHeight / (float)viewWidth : 0.0f;

    // the layers after this one keep the current colour they would have had without it
    glPushAttrib(GL_CURRENT_BIT);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    sectionBeginBlend();
    orthoPush();
    textureBind(v->font.texture);
    // the colour spline tints the glyphs, whatever environment the font picture was given
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(colour[0], colour[1], colour[2], colour[3]);
    glBegin(GL_QUADS);
    for (int line = TEXT_FIRST_LINE; line < s->stringCount; line++) {
        int cells[SCRIPT_WORD_SIZE];
        const int count = textCells(&v->font, s->strings[line], cells, SCRIPT_WORD_SIZE);
        const float step = width * v->advance;
        // the last glyph is a whole cell wide, whatever the advance
        const float lineWidth = count > 0 ? (float)(count - 1) * step + width : 0.0f;
        float x = place[0];
        if (v->alignment == TEXT_ALIGN_CENTRE) x -= lineWidth * 0.5f;
        else if (v->alignment == TEXT_ALIGN_RIGHT) x -= lineWidth;
        const float y = place[1] - (float)(line - TEXT_FIRST_LINE) * height;
        for (int i = 0; i < count; i++)
            if (cells[i] >= 0) textGlyph(&v->font, cells[i], x + (float)i * step, y, width, height);
    }
    glEnd();
    textureResetBindCache();
    orthoPop();
    sectionEndBlend();
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glPopAttrib();
}
