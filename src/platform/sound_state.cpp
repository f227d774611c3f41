// The sound layer's shared state, its lock and its error codes: what the mixer and the streams
// both touch, kept below them both.
#include <SDL/SDL.h>
#include <time.h>

#include "platform/sound_internal.h"

SoundState soundState = {};

static const char* const soundErrorTexts[] = {
    "No errors",
    "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first.",
    "This command failed because FSOUND_Init was not called",
    "Error initializing output device.",
    "The output device is already in use and cannot be reused.",
    "Playing the sound failed.",
    "Soundcard does not support the features needed for this soundsystem (16bit stereo output)",
    "Error setting cooperative level for hardware.",
    "Error creating hardware sound buffer.",
    "File not found",
    "Unknown file format",
    "Error loading file",
    "Not enough memory ",
    "The version number of this file format is not supported",
    "An invalid parameter was passed to this function",
    "Tried to use an EAX command on a non EAX enabled channel or output.",
    "Failed to allocate a new channel",
    "Recording not supported on this device",
    "Required Mediaplayer codec is not installed",
};

const char* fmodErrorText(int code) {
    if (code < 0 || code >= (int)(sizeof soundErrorTexts / sizeof soundErrorTexts[0])) return "Unknown error";
    return soundErrorTexts[code];
}

int soundGetError() {
    return soundState.lastError;
}

int soundFail(int error) {
    soundState.lastError = error;
    return 0;
}

void soundLock() {
    if (soundState.deviceOpen) SDL_LockAudio();
}

void soundUnlock() {
    if (soundState.deviceOpen) SDL_UnlockAudio();
}

// The mixer times its work with it and the music clock reads it; kept here, below them both.
uint64_t soundNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}
