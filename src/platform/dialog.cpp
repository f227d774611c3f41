// The configuration dialog as an FLTK window, laid out from the dialog template's units.
#include "platform/dialog.h"

#include <errno.h>
#include <stdlib.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <X11/Xlib.h>

#include "core/config.h"
#include "core/report.h"
#include "platform/dialog_logo.h"

// Dialog units become pixels through the average character cell of the 8-point dialog font,
// 6 x 13 pixels: a horizontal unit is a quarter of its width, a vertical one an eighth of its height.
#define DIALOG_CELL_WIDTH 6
#define DIALOG_CELL_HEIGHT 13
#define DIALOG_WIDTH_UNITS 240
#define DIALOG_HEIGHT_UNITS 158
#define DIALOG_FONT_SIZE 11  // 8 points at 96 dots per inch
// A closed drop-down list is one text line tall; the template's height is that of the open list.
#define DIALOG_LIST_HEIGHT 21

#define DIALOG_LIST_COUNT 4
#define DIALOG_BOX_COUNT 5

enum DialogControlKind {
    DIALOG_PICTURE,
    DIALOG_LABEL,
    DIALOG_LIST,
    DIALOG_FRAME,
    DIALOG_CHECK_BOX,
    DIALOG_START_BUTTON,
    DIALOG_EXIT_BUTTON,
};

// One control of the template; position and size in dialog units.
struct DialogControl {
    DialogControlKind kind;
    const char* text;
    int x, y, width, height;
};

// In creation order, which is also the order Tab walks. Lists and check boxes are numbered in the
// order they appear here: lists resolution, multisampling, aspect, texture detail; boxes benchmark,
// loop, no sound, windowed, low quality.
static const DialogControl dialogTemplate[] = {
    {DIALOG_PICTURE, nullptr, 7, 7, 76, 144},
    {DIALOG_LABEL, "Resolution", 99, 7, 44, 13},
    {DIALOG_LIST, nullptr, 157, 7, 69, 120},
    {DIALOG_LABEL, "Multisampling", 99, 23, 43, 13},
    {DIALOG_LIST, nullptr, 157, 23, 69, 120},
    {DIALOG_LABEL, "Aspect ratio", 99, 39, 49, 12},
    {DIALOG_LIST, nullptr, 157, 39, 69, 120},
    {DIALOG_LABEL, "Texture detail", 99, 54, 44, 12},
    {DIALOG_LIST, nullptr, 157, 54, 69, 120},
    {DIALOG_FRAME, nullptr, 93, 71, 137, 59},
    {DIALOG_CHECK_BOX, "Benchmark", 103, 81, 52, 10},
    {DIALOG_CHECK_BOX, "Loop", 173, 81, 32, 10},
    {DIALOG_CHECK_BOX, "No sound", 103, 97, 47, 10},
    {DIALOG_CHECK_BOX, "Windowed", 173, 97, 50, 10},
    {DIALOG_CHECK_BOX, "Low quality", 103, 113, 51, 10},
    {DIALOG_START_BUTTON, "Start", 99, 137, 58, 14},
    {DIALOG_EXIT_BUTTON, "Exit", 167, 137, 58, 14},
};

// A resolution item and what choosing it sets, with the render targets for either Low quality state.
struct DialogResolution {
    const char* item;
    int width, height;
    int rttWidth, rttHeight;
    int lowRttWidth, lowRttHeight;
};

static const DialogResolution dialogResolutions[] = {
    {"1024x768", 1024, 768, 1024, 1024, 1024, 512},
    {"800x600", 800, 600, 1024, 1024, 512, 512},
    {"640x480", 640, 480, 1024, 512, 512, 256},
    {"400x300", 400, 300, 512, 512, 256, 256},
    {"320x240", 320, 240, 512, 256, 256, 128},
};
#define DIALOG_RESOLUTION_COUNT 5
#define DIALOG_RESOLUTION_DEFAULT 2  // "640x480" stands for every width the list does not have

static const char* const dialogMultisamplingItems[] = {"Off", "2x", "4x"};
static const char* const dialogAspectItems[] = {"16:9", "4:3"};
static const char* const dialogTextureItems[] = {"Maximum", "Very high", "High", "Medium", "Low", "Very low"};
#define DIALOG_MULTISAMPLING_COUNT 3
#define DIALOG_TEXTURE_COUNT 6

// The open dialog's widgets; written by showConfigDialog only, empty when no dialog is open.
struct DialogState {
    Fl_Window* window;
    Fl_Choice* lists[DIALOG_LIST_COUNT];
    Fl_Check_Button* boxes[DIALOG_BOX_COUNT];
    Fl_Button* exitButton;
    int started;  // Start was pressed
};

static DialogState dialog = {};

static_assert(sizeof dialogResolutions / sizeof dialogResolutions[0] == DIALOG_RESOLUTION_COUNT, "resolutions");
static_assert(sizeof dialogTextureItems / sizeof dialogTextureItems[0] == DIALOG_TEXTURE_COUNT, "texture items");
static_assert(sizeof dialogMultisamplingItems / sizeof dialogMultisamplingItems[0] == DIALOG_MULTISAMPLING_COUNT,
              "multisampling items");

static int dialogInRange(int value, int count) {
    return value >= 0 && value < count;
}

DialogChoices dialogChoicesFromConfig() {
    DialogChoices choices = {};
    switch (config.gl_width) {
        case 1024: choices.resolution = 0; break;
        case 800: choices.resolution = 1; break;
        case 400: choices.resolution = 3; break;
        case 320: choices.resolution = 4; break;
        default: choices.resolution = DIALOG_RESOLUTION_DEFAULT; break;
    }
    choices.multisampling = dialogInRange(config.gl_multisampling, DIALOG_MULTISAMPLING_COUNT) ? config.gl_multisampling
                                                                                              : DIALOG_NO_ITEM;
    choices.aspect = config.gl_panoramic ? 0 : 1;
    // the list runs from the largest detail down; checked before subtracting so no value overflows
    choices.textureDetail = dialogInRange(config.texture_detail, DIALOG_TEXTURE_COUNT)
                                ? DIALOG_TEXTURE_COUNT - 1 - config.texture_detail
                                : DIALOG_NO_ITEM;
    choices.benchmark = config.bench != 0;
    choices.loop = config.loop != 0;
    choices.noSound = config.sound == 0;
    choices.windowed = config.gl_fullscreen == 0;
    choices.lowQuality = config.gl_lowquality != 0;
    return choices;
}

void dialogApplyChoices(const DialogChoices* choices) {
    config.gl_lowquality = choices->lowQuality ? 1 : 0;

    if (!dialogInRange(choices->resolution, DIALOG_RESOLUTION_COUNT)) fatalError("No item selected");
    const DialogResolution* resolution = &dialogResolutions[choices->resolution];
    config.gl_width = resolution->width;
    config.gl_height = resolution->height;
    config.gl_rttWidth = config.gl_lowquality ? resolution->lowRttWidth : resolution->rttWidth;
    config.gl_rttHeight = config.gl_lowquality ? resolution->lowRttHeight : resolution->rttHeight;

    if (!dialogInRange(choices->multisampling, DIALOG_MULTISAMPLING_COUNT)) fatalError("No item selected");
    config.gl_multisampling = choices->multisampling;

    if (!dialogInRange(choices->aspect, 2)) fatalError("No item selected");
    config.gl_panoramic = choices->aspect == 0;

    if (!dialogInRange(choices->textureDetail, DIALOG_TEXTURE_COUNT)) fatalError("No item selected");
    config.texture_detail = DIALOG_TEXTURE_COUNT - 1 - choices->textureDetail;

    config.bench = choices->benchmark ? 1 : 0;
    config.loop = choices->loop ? 1 : 0;
    config.sound = choices->noSound ? 0 : 1;
    config.gl_fullscreen = choices->windowed ? 0 : 1;
}

// Dialog units to pixels, rounded to the nearest pixel.
static int dialogPixelsX(int units) {
    return (units * DIALOG_CELL_WIDTH + 2) / 4;
}

static int dialogPixelsY(int units) {
    return (units * DIALOG_CELL_HEIGHT + 4) / 8;
}

[[noreturn]] static void dialogExit() {
    exit(0);
}

// The window's callback: Escape and the close box.
static void dialogWindowClosed(Fl_Widget*, void*) {
    dialogExit();
}

static void dialogExitPressed(Fl_Widget*, void*) {
    dialogExit();
}

static void dialogStartPressed(Fl_Widget*, void*) {
    dialog.started = 1;
    dialog.window->hide();
}

static void dialogFillList(Fl_Choice* list, const char* const* items, int count, int selected) {
    for (int i = 0; i < count; i++) list->add(items[i]);
    if (dialogInRange(selected, count)) list->value(selected);
    else list->value((const Fl_Menu_Item*)nullptr);
}

// Keys FLTK leaves to the focused control or the default button and that a dialog is expected to
// treat otherwise: Return on Exit presses Exit, and Up and Down step a closed list.
static int dialogDispatch(int event, Fl_Window* window) {
    const int modifiers = FL_SHIFT | FL_CTRL | FL_ALT | FL_META;
    if (event == FL_KEYBOARD && window == dialog.window && !Fl::grab() && !(Fl::event_state() & modifiers)) {
        int key = Fl::event_key();
        Fl_Widget* focus = Fl::focus();
        if ((key == FL_Enter || key == FL_KP_Enter) && focus == dialog.exitButton) dialogExit();
        for (Fl_Choice* list : dialog.lists) {
            if (focus != list || (key != FL_Up && key != FL_Down)) continue;
            int count = list->size() - 1;  // size() counts the terminating item
            int next = list->value() < 0 ? 0 : list->value() + (key == FL_Down ? 1 : -1);
            if (dialogInRange(next, count)) list->value(next);
            return 1;
        }
    }
    return Fl::handle_(event, window);
}

// The logo in a bordered frame; the picture is centred and clipped by the frame.
static void dialogAddPicture(int x, int y, int width, int height, Fl_RGB_Image* logo) {
    Fl_Box* frame = new Fl_Box(FL_BORDER_FRAME, x, y, width, height, nullptr);
    frame->color(FL_BLACK);
    Fl_Box* picture = new Fl_Box(FL_NO_BOX, x + 1, y + 1, width - 2, height - 2, nullptr);
    picture->image(logo);
    picture->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
}

static void dialogBuild(Fl_RGB_Image* logo) {
    Fl_Window* window =
        new Fl_Window(dialogPixelsX(DIALOG_WIDTH_UNITS), dialogPixelsY(DIALOG_HEIGHT_UNITS), "Kavrel");
    dialog.window = window;
    window->set_modal();
    window->callback(dialogWindowClosed);
    int lists = 0, boxes = 0;
    for (const DialogControl& c : dialogTemplate) {
        int x = dialogPixelsX(c.x), y = dialogPixelsY(c.y);
        int width = dialogPixelsX(c.width), height = dialogPixelsY(c.height);
        Fl_Widget* widget = nullptr;
        switch (c.kind) {
            case DIALOG_PICTURE:
                dialogAddPicture(x, y, width, height, logo);
                break;
            case DIALOG_LABEL:
                // as tall as the list beside it, so that both texts share one line
                widget = new Fl_Box(FL_NO_BOX, x, y, width, DIALOG_LIST_HEIGHT, c.text);
                widget->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
                break;
            case DIALOG_LIST: {
                Fl_Choice* list = new Fl_Choice(x, y, width, DIALOG_LIST_HEIGHT);
                list->textsize(DIALOG_FONT_SIZE);
                dialog.lists[lists++] = list;
                widget = list;
                break;
            }
            case DIALOG_FRAME:
                new Fl_Box(FL_ENGRAVED_FRAME, x, y, width, height, nullptr);
                break;
            case DIALOG_CHECK_BOX:
                dialog.boxes[boxes] = new Fl_Check_Button(x, y, width, height, c.text);
                widget = dialog.boxes[boxes++];
                break;
            case DIALOG_START_BUTTON:
                widget = new Fl_Return_Button(x, y, width, height, c.text);
                widget->callback(dialogStartPressed);
                break;
            case DIALOG_EXIT_BUTTON:
                dialog.exitButton = new Fl_Button(x, y, width, height, c.text);
                dialog.exitButton->callback(dialogExitPressed);
                widget = dialog.exitButton;
                break;
        }
        if (widget) widget->labelsize(DIALOG_FONT_SIZE);
    }
    window->end();
    int screenX, screenY, screenWidth, screenHeight;
    Fl::screen_xywh(screenX, screenY, screenWidth, screenHeight);
    window->position(screenX + (screenWidth - window->w()) / 2, screenY + (screenHeight - window->h()) / 2);
}

static void dialogFill(const DialogChoices* choices) {
    const char* resolutionItems[DIALOG_RESOLUTION_COUNT];
    for (int i = 0; i < DIALOG_RESOLUTION_COUNT; i++) resolutionItems[i] = dialogResolutions[i].item;
    dialogFillList(dialog.lists[0], resolutionItems, DIALOG_RESOLUTION_COUNT, choices->resolution);
    dialogFillList(dialog.lists[1], dialogMultisamplingItems, DIALOG_MULTISAMPLING_COUNT, choices->multisampling);
    dialogFillList(dialog.lists[2], dialogAspectItems, 2, choices->aspect);
    dialogFillList(dialog.lists[3], dialogTextureItems, DIALOG_TEXTURE_COUNT, choices->textureDetail);
    const int checked[DIALOG_BOX_COUNT] = {choices->benchmark, choices->loop, choices->noSound, choices->windowed,
                                           choices->lowQuality};
    for (int i = 0; i < DIALOG_BOX_COUNT; i++) dialog.boxes[i]->value(checked[i] ? 1 : 0);
}

static DialogChoices dialogReadControls() {
    DialogChoices choices = {};
    choices.resolution = dialog.lists[0]->value();
    choices.multisampling = dialog.lists[1]->value();
    choices.aspect = dialog.lists[2]->value();
    choices.textureDetail = dialog.lists[3]->value();
    choices.benchmark = dialog.boxes[0]->value() != 0;
    choices.loop = dialog.boxes[1]->value() != 0;
    choices.noSound = dialog.boxes[2]->value() != 0;
    choices.windowed = dialog.boxes[3]->value() != 0;
    choices.lowQuality = dialog.boxes[4]->value() != 0;
    return choices;
}

void showConfigDialog() {
    // FLTK ends the process itself when it cannot open the display, so ask Xlib first
    errno = 0;
    Display* probe = XOpenDisplay(nullptr);
    if (!probe) fatalError("Error displaying dialog, code %d", errno);
    XCloseDisplay(probe);

    DialogChoices choices = dialogChoicesFromConfig();
    Fl_RGB_Image logo(dialogLogoPixels, DIALOG_LOGO_WIDTH, DIALOG_LOGO_HEIGHT, 3);
    dialogBuild(&logo);
    dialogFill(&choices);
    dialog.window->show();
    dialog.lists[0]->take_focus();  // like any dialog, the first control that takes input starts with the focus

    Fl_Event_Dispatch previousDispatch = Fl::event_dispatch();
    Fl::event_dispatch(dialogDispatch);
    while (!dialog.started) Fl::wait();
    Fl::event_dispatch(previousDispatch);

    choices = dialogReadControls();
    delete dialog.window;
    dialog = {};
    Fl::flush();  // the dialog leaves the screen before the demo's window opens
    dialogApplyChoices(&choices);
}
