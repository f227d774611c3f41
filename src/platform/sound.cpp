// The sound layer. No decoder is wired in yet, so output stays closed and nothing plays;
// every operation is safe to call in any order.
#include "platform/sound.h"

static int soundOpen = 0;

void soundInit() {
    soundOpen = 1;
}

void soundClose() {
    soundOpen = 0;
}

void soundUpdate() {}

void soundPauseAll() {}

void soundResumeAll() {}

float soundCpuUsage() {
    return 0.0f;
}

int soundChannelsPlaying() {
    return 0;
}
