// The end of the program, and the fatal path's last step.
#pragma once

// The fatal path's last step: shutdownEngine, then the "Error" box.
void engineFatal(const char* message);

// Sound and video shutdown, benchmark score, SDL_Quit. Safe at any stage and more than once.
void shutdownEngine();
