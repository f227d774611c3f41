// Start-up, the main loop and shutdown: the spine of the engine.
#pragma once

#include "core/state.h"
#include "kernel/shutdown.h"

// The whole life of the program; returns the exit code.
int engineMain(int argc, char** argv);

// Keeps the arguments, reads the switches (--batch, --live, --start SECONDS, --describe, --frames
// FIRST-LAST) and picks the data directory: the first argument that is not a switch, else the
// directory of argv[0], else ".".
void parseArguments(int argc, char** argv);

// Variable defaults, change into the data directory, script scan.
void initKernel();

// Shows the configuration dialog when config_dialog is set.
void runConfigDialog();

// Video, sound, clock, loading phase, font, clock start.
void initEngine();

// One event or one frame per pass, until quitRequested.
void mainLoop();

