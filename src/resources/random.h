// The engine's pseudo-random generator: two 16-bit multiply-with-carry generators in one word.
#pragma once

#include <stdint.h>

// A = a and B = b, each replaced by its default seed when 0.
void randomSeed(uint32_t a, uint32_t b);

// The next number of the sequence.
uint32_t randomNext();
