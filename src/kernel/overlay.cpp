// The debug overlays: text in the engine font over the presented frame, never in recordings.
#include "kernel/overlay.h"

#include <GL/gl.h>
#include <stdio.h>

#include "core/config.h"
#include "core/report.h"
#include "core/state.h"
#include "platform/sound.h"
#include "resources/font.h"
#include "resources/texture.h"

// An empty string hides the message: drawOverlayMessage returns at once when the first character
// is zero.
char overlayMessage[REPORT_BUFFER_SIZE];

const char* playStateLabel() {
    // The three play labels come first and the three paused labels after them. A set pause bit
    // adds 3, then rewind adds 1 or, only when rewind is clear, fast-forward adds 2; paused with
    // fast-forward gives 3 + 2 = 5, "paused - FF".
    static const char* const labels[] = {"play", "play - RW", "play - FF", "paused", "paused - RW", "paused - FF"};
    int row = (playState & PLAY_PAUSED) ? 3 : 0;
    if (playState & PLAY_REWIND) row += 1;
    else if (playState & PLAY_FAST_FORWARD) row += 2;
    return labels[row];
}

void drawFpsCounter() {
    fontPrint(engineFont, "fps %.0f", demoClock.fpsRate);
}

void drawDebugOverlay() {
    // The texture byte count is divided by 1048576 to print mebibytes with two decimals.
    fontPrint(engineFont, "fps %.0f\n%d - %.1f/%.1f\nsound %0.1f%% chan %d\ntexmem %.2fM\n%s", demoClock.fpsRate,
              (int)demoClock.frameCount, demoClock.demoTime, config.demo_end, soundCpuUsage(), soundChannelsPlaying(),
              (double)textureMemoryUsed() / 1048576.0, playStateLabel());
}

// Breaks the text into lines of at most `columns` characters; returns the number of lines.
static int overlayWrap(const char* text, int columns, char* out) {
    int length = 0, column = 0, lines = 1;
    // The limit of FONT_TEXT_SIZE - 2 leaves room for one pass writing a break and a character,
    // plus the terminator.
    for (const char* c = text; *c && length < FONT_TEXT_SIZE - 2; c++) {
        // A line breaks when it is full or the text has its own newline; that newline becomes the
        // break and is not copied again. With 3 columns, "abcdef" becomes "abc\ndef" and 2 lines
        // are returned.
        if (column == columns || *c == '\n') {
            out[length++] = '\n';
            column = 0;
            lines++;
            if (*c == '\n') continue;
        }
        out[length++] = *c;
        column++;
    }
    out[length] = '\0';
    return lines;
}

void drawOverlayMessage() {
    // Nothing is drawn without a message, a font cell size or a loaded font texture.
    if (!overlayMessage[0] || engineFont.cellSize <= 0.0f || !textureTable.slots[engineFont.texture]) return;
    const float cell = engineFont.cellSize * engineFont.scale;
    // Columns come from the scaled cell, e.g. 640 / 16 = 40; at least one column keeps the wrap
    // from breaking before every character.
    int columns = (int)((float)config.gl_width / cell);
    if (columns < 1) columns = 1;
    char text[FONT_TEXT_SIZE];
    const int lines = overlayWrap(overlayMessage, columns, text);
    // A copy, so moving the text leaves engineFont's own position unchanged.
    Font font = engineFont;
    font.y = (float)config.gl_height - (float)lines * engineFont.cellSize;
    if (font.y < 0.0f) font.y = 0.0f;

    // a dark band under the text keeps it readable over a bright frame
    fontBegin2D();
    // Texturing is off so the band is a flat colour, and blending lets its 0.75 alpha show the
    // frame through; both are restored before the text is printed.
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.0f, 0.0f, 0.0f, 0.75f);
    glRectf(0.0f, font.y, (float)config.gl_width, (float)config.gl_height);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    fontEnd2D();
    fontPrint(font, "%s", text);
}
