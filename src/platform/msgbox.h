// Message boxes: "Error" and "Benchmark", as a window when a display exists.
#pragma once

enum MessageIcon { MESSAGE_ICON_ERROR, MESSAGE_ICON_INFORMATION };

// Writes "TITLE: TEXT" to standard error, then, unless --batch was given or no X display can be
// opened, shows a modal box with the icon and an OK button and waits until it is closed.
void showMessageBox(const char* title, const char* text, MessageIcon icon);
