// Fuzz target: the WAV reader on its own: probe, open, read, seek back and forth, read again.
#include "fuzz_support.h"
#include "platform/sound_internal.h"

static void fuzzWavRun(const uint8_t* data, size_t size) {
    const SoundDecoder* d = &soundWavDecoder;
    if (!d->probe(data, size)) return;
    SoundDecoderInfo info = {0, -1};
    int error = 0;
    void* state = d->open(data, size, &info, &error);
    if (!state) return;
    static float out[4096 * 2];
    for (int i = 0; i < 8 && d->read(state, out, 4096) > 0; i++) {}
    if (info.frames > 0) d->seek(state, info.frames / 2);
    d->read(state, out, 4096);
    d->seek(state, info.frames > 0 ? info.frames : 0);
    d->read(state, out, 4096);
    d->seek(state, 0);
    d->read(state, out, 17);
    d->close(state);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FUZZ_GUARDED(fuzzWavRun(data, size));
    return 0;
}
