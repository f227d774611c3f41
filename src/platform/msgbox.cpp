// Message boxes as small FLTK windows: an icon, the text and an OK button, with the same line
// always written to standard error.
#include "platform/msgbox.h"

#include <math.h>
#include <stdio.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include "core/state.h"

#define MSGBOX_ICON_SIZE 32
#define MSGBOX_ICON_SAMPLES 4   // per axis, for smooth edges
#define MSGBOX_MARGIN 12
#define MSGBOX_FONT_SIZE 12
#define MSGBOX_TEXT_WIDTH 480   // longer lines wrap at spaces
#define MSGBOX_BUTTON_WIDTH 75
#define MSGBOX_BUTTON_HEIGHT 23
#define MSGBOX_LABEL_TYPE FL_FREE_LABELTYPE

// FLTK exits the process when it cannot open a display, so ask Xlib first.
static int msgboxDisplayAvailable() {
    if (fl_display) return 1;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    XCloseDisplay(display);
    return 1;
}

// The text is shown as it is: FLTK's ordinary labels would read "@..." as a symbol name.
static void msgboxDrawText(const Fl_Label* label, int x, int y, int width, int height, Fl_Align align) {
    fl_font(label->font, label->size);
    fl_color(label->color);
    fl_draw(label->value, x, y, width, height, align, nullptr, 0);
}

static void msgboxMeasureText(const Fl_Label* label, int& width, int& height) {
    fl_font(label->font, label->size);
    fl_measure(label->value, width, height, 0);
}

static float msgboxClamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Distance from (px, py) to the segment from (ax, ay) to (bx, by).
static float msgboxSegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    float t = msgboxClamp01(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy));
    return hypotf(px - ax - t * dx, py - ay - t * dy);
}

// How much of the icon's white glyph covers the point: a cross for errors, an "i" for information.
static int msgboxGlyphCovers(MessageIcon icon, float x, float y) {
    if (icon == MESSAGE_ICON_ERROR)
        return msgboxSegmentDistance(x, y, 10.5f, 10.5f, 21.5f, 21.5f) < 2.2f ||
               msgboxSegmentDistance(x, y, 21.5f, 10.5f, 10.5f, 21.5f) < 2.2f;
    return hypotf(x - 16.0f, y - 9.0f) < 2.6f || msgboxSegmentDistance(x, y, 16.0f, 14.5f, 16.0f, 24.0f) < 2.2f;
}

// Draws the 32 x 32 icon over the window's background colour: a red disc with a white cross
// (error) or a blue disc with a white "i" (information).
static void msgboxMakeIcon(MessageIcon icon, unsigned char* rgb) {
    unsigned char back[3];
    Fl::get_color(FL_BACKGROUND_COLOR, back[0], back[1], back[2]);
    const float centre = MSGBOX_ICON_SIZE * 0.5f, radius = 15.0f;
    for (int py = 0; py < MSGBOX_ICON_SIZE; py++) {
        for (int px = 0; px < MSGBOX_ICON_SIZE; px++) {
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (int sy = 0; sy < MSGBOX_ICON_SAMPLES; sy++) {
                for (int sx = 0; sx < MSGBOX_ICON_SAMPLES; sx++) {
                    float x = px + (sx + 0.5f) / MSGBOX_ICON_SAMPLES, y = py + (sy + 0.5f) / MSGBOX_ICON_SAMPLES;
                    float d = hypotf(x - centre, y - centre);
                    float colour[3] = {(float)back[0], (float)back[1], (float)back[2]};
                    if (d < radius) {
                        // lighter towards the top left, with a darker rim
                        float shade = 1.0f - 0.25f * msgboxClamp01((x + y) / (2.0f * MSGBOX_ICON_SIZE));
                        if (d > radius - 1.2f) shade *= 0.7f;
                        if (icon == MESSAGE_ICON_ERROR) {
                            colour[0] = 222.0f * shade; colour[1] = 40.0f * shade; colour[2] = 36.0f * shade;
                        } else {
                            colour[0] = 36.0f * shade; colour[1] = 96.0f * shade; colour[2] = 214.0f * shade;
                        }
                        if (msgboxGlyphCovers(icon, x, y)) colour[0] = colour[1] = colour[2] = 255.0f;
                    }
                    for (int i = 0; i < 3; i++) sum[i] += colour[i];
                }
            }
            for (int i = 0; i < 3; i++)
                rgb[(py * MSGBOX_ICON_SIZE + px) * 3 + i] =
                    (unsigned char)(sum[i] / (MSGBOX_ICON_SAMPLES * MSGBOX_ICON_SAMPLES) + 0.5f);
        }
    }
}

static void msgboxOkPressed(Fl_Widget* button, void*) {
    button->window()->hide();
}

void showMessageBox(const char* title, const char* text, MessageIcon icon) {
    fprintf(stderr, "%s: %s\n", title, text);
    fflush(stderr);
    if (engine.batch || !msgboxDisplayAvailable()) return;
    fl_open_display();
    Fl::set_labeltype(MSGBOX_LABEL_TYPE, msgboxDrawText, msgboxMeasureText);

    fl_font(FL_HELVETICA, MSGBOX_FONT_SIZE);
    int textWidth = MSGBOX_TEXT_WIDTH, textHeight = 0;
    fl_measure(text, textWidth, textHeight, 0);
    if (textHeight < MSGBOX_ICON_SIZE) textHeight = MSGBOX_ICON_SIZE;
    int width = MSGBOX_MARGIN * 3 + MSGBOX_ICON_SIZE + textWidth + MSGBOX_MARGIN;
    if (width < MSGBOX_BUTTON_WIDTH * 2 + MSGBOX_MARGIN * 2) width = MSGBOX_BUTTON_WIDTH * 2 + MSGBOX_MARGIN * 2;
    int height = MSGBOX_MARGIN * 3 + textHeight + MSGBOX_BUTTON_HEIGHT;
    // a text too large for the screen is cut rather than pushing the OK button out of sight
    if (width > Fl::w()) width = Fl::w();
    if (height > Fl::h()) height = Fl::h();

    unsigned char iconPixels[MSGBOX_ICON_SIZE * MSGBOX_ICON_SIZE * 3];
    msgboxMakeIcon(icon, iconPixels);
    Fl_RGB_Image iconImage(iconPixels, MSGBOX_ICON_SIZE, MSGBOX_ICON_SIZE, 3);

    Fl_Window* window = new Fl_Window(width, height, title);
    window->set_modal();
    Fl_Box* iconBox = new Fl_Box(FL_NO_BOX, MSGBOX_MARGIN, MSGBOX_MARGIN, MSGBOX_ICON_SIZE, MSGBOX_ICON_SIZE, nullptr);
    iconBox->image(&iconImage);
    int textX = MSGBOX_MARGIN * 2 + MSGBOX_ICON_SIZE;
    int buttonY = height - MSGBOX_MARGIN - MSGBOX_BUTTON_HEIGHT;
    // a text shorter than the icon is centred beside it
    Fl_Box* textBox = new Fl_Box(FL_NO_BOX, textX, MSGBOX_MARGIN, width - textX - MSGBOX_MARGIN,
                                 buttonY - 2 * MSGBOX_MARGIN, text);
    textBox->labeltype(MSGBOX_LABEL_TYPE);
    textBox->labelsize(MSGBOX_FONT_SIZE);
    textBox->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
    Fl_Return_Button* ok =
        new Fl_Return_Button((width - MSGBOX_BUTTON_WIDTH) / 2, buttonY, MSGBOX_BUTTON_WIDTH, MSGBOX_BUTTON_HEIGHT, "OK");
    ok->labelsize(MSGBOX_FONT_SIZE);
    ok->callback(msgboxOkPressed);
    window->end();
    window->position((Fl::w() - width) / 2, (Fl::h() - height) / 2);
    window->show();
    ok->take_focus();

    // Escape and the close box hide the window too, through its default callback
    while (window->shown()) Fl::wait();
    delete window;
    Fl::flush();
}
