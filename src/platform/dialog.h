// The start-up configuration dialog: display settings chosen by the viewer before the window opens.
#pragma once

#define DIALOG_NO_ITEM (-1)  // selection number of a list that shows no item

// What the dialog's controls hold. Lists carry the index of their selected item, in the order the
// dialog shows them, or DIALOG_NO_ITEM; check boxes carry 0 or 1.
struct DialogChoices {
    int resolution;     // 0 "1024x768", 1 "800x600", 2 "640x480", 3 "400x300", 4 "320x240"
    int multisampling;  // 0 "Off", 1 "2x", 2 "4x"
    int aspect;         // 0 "16:9", 1 "4:3"
    int textureDetail;  // 0 "Maximum" to 5 "Very low"
    int benchmark;
    int loop;
    int noSound;
    int windowed;
    int lowQuality;
};

// The controls' state that shows the current configuration; a value that no list item stands for
// (gl_multisampling 3, texture_detail 7) leaves that list without a selection.
DialogChoices dialogChoicesFromConfig();

// Writes the choices into the configuration: resolution with its render-target size for the Low
// quality box, multisampling, aspect, texture detail and the five switches. A list without a
// selection is fatal "No item selected".
void dialogApplyChoices(const DialogChoices* choices);

// Shows the dialog modally and waits. Start writes the choices back through dialogApplyChoices and
// returns; Exit, Escape and the close box end the process with exit code 0. Without an X display:
// fatal "Error displaying dialog, code %d".
void showConfigDialog();
