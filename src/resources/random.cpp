// Multiply-with-carry generator; reseeded by the clock reset so every run draws the same numbers.
#include "resources/random.h"

#define RANDOM_DEFAULT_A 521288629u
#define RANDOM_DEFAULT_B 362436069u

static uint32_t randomA = RANDOM_DEFAULT_A;
static uint32_t randomB = RANDOM_DEFAULT_B;
// Start at the default seeds, so randomReplay before any mark restores them.
static uint32_t randomReplayA = RANDOM_DEFAULT_A;
static uint32_t randomReplayB = RANDOM_DEFAULT_B;

void randomSeed(uint32_t a, uint32_t b) {
    // A zero state would stay zero: 23553 * 0 + (0 >> 16) is 0.
    randomA = a ? a : RANDOM_DEFAULT_A;
    randomB = b ? b : RANDOM_DEFAULT_B;
}

uint32_t randomNext() {
    randomA = 23553u * (randomA & 0xFFFFu) + (randomA >> 16);
    randomB = 24699u * (randomB & 0xFFFFu) + (randomB >> 16);
    // A's new low half goes to the top 16 bits, B's low half to the bottom.
    return (randomA << 16) + (randomB & 0xFFFFu);
}

void randomMarkReplayPoint() {
    randomReplayA = randomA;
    randomReplayB = randomB;
}

void randomReplay() {
    randomA = randomReplayA;
    randomB = randomReplayB;
}
