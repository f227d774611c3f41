// The loading phase and the `loading` section type that draws the loading screen.
#pragma once

// Loads every played section behind the loading screen and builds the ready queue.
void loadDemo();

// Handlers of the `loading` section type (registry row 0).
void loadingLoad();
void loadingExec();
void loadingEnd();
