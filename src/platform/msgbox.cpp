// Message boxes over FLTK, with the same line always written to standard error.
#include "platform/msgbox.h"

#include <stdio.h>

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <X11/Xlib.h>

#include "kernel/engine.h"

// FLTK exits the process when it cannot open a display, so ask Xlib first.
static int msgboxDisplayAvailable() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    XCloseDisplay(display);
    return 1;
}

void showMessageBox(const char* title, const char* text, MessageIcon icon) {
    fprintf(stderr, "%s: %s\n", title, text);
    fflush(stderr);
    if (engine.batch || !msgboxDisplayAvailable()) return;
    fl_message_title(title);
    if (icon == MESSAGE_ICON_ERROR)
        fl_alert("%s", text);
    else
        fl_message("%s", text);
}
