// Fuzz target: the sound layer over all its decoders (WAV, Ogg Vorbis, MP3, modules): open a
// stream from the input, play it through the offline mixer, seek into it and mix again.
#include <limits.h>

#include "fuzz_support.h"
#include "platform/sound.h"

#define FUZZ_SOUND_FRAMES 4096  // output frames mixed per pass

static void fuzzSoundRun(const uint8_t* data, size_t size) {
    SoundStream* stream = soundStreamOpen(data, size);
    if (!stream) return;
    static int16_t out[FUZZ_SOUND_FRAMES * 2];
    int length = soundStreamGetLengthMs(stream);
    if (soundStreamPlay(SOUND_FREE, stream) >= 0) {
        soundMix(out, FUZZ_SOUND_FRAMES);
        soundStreamSetTime(stream, length > 0 ? length / 2 : 500);
        soundMix(out, FUZZ_SOUND_FRAMES);
        soundStreamSetTime(stream, length < INT_MAX - 1000 ? length + 1000 : INT_MAX);
        soundMix(out, FUZZ_SOUND_FRAMES);
        soundStreamStop(stream);
    }
    soundStreamClose(stream);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        soundInitOffline();
        ready = true;
    }
    FUZZ_GUARDED(fuzzSoundRun(data, size));
    return 0;
}
