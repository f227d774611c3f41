// The engine's pseudo-random generator: two 16-bit multiply-with-carry generators in one word.
#pragma once

#include <stdint.h>

// A = a and B = b, each replaced by its default seed when 0.
void randomSeed(uint32_t a, uint32_t b);

// The next number of the sequence.
uint32_t randomNext();

// Remembers the present state as the one every restart of the demo goes back to: marked when
// loading ends, so that a replay draws the numbers the first pass drew after loading.
void randomMarkReplayPoint();

// Goes back to the marked state; the default seeds when nothing was marked.
void randomReplay();
