// Tracker module decoder of the sound layer (MOD, S3M, XM, IT and the other formats libopenmpt
// reads), rendered at the mixing rate.
#include <libopenmpt/libopenmpt.h>
#include <math.h>
#include <stdlib.h>

#include "platform/sound_internal.h"

#define SOUND_MODULE_SKIP_FRAMES 1024

struct SoundModule {
    openmpt_module* module;
    int64_t frames;  // the song's length at the mixing rate
};

static int soundModuleProbe(const uint8_t* data, size_t size) {
    int result = openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, data, size, size,
                                           openmpt_log_func_silent, nullptr, nullptr, nullptr, nullptr, nullptr);
    return result == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS;
}

static void* soundModuleOpen(const uint8_t* data, size_t size, SoundDecoderInfo* info, int* error) {
    // samples already sounding at a seek target play on from the right offset; the song ends
    // where it ends instead of fading out
    static const openmpt_module_initial_ctl settings[] = {
        {"seek.sync_samples", "1"},
        {"play.at_end", "stop"},
        {nullptr, nullptr},
    };
    openmpt_module* module = openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr, nullptr,
                                                                nullptr, nullptr, nullptr, settings);
    if (!module) {
        *error = SOUND_ERR_FILE_BAD;
        return nullptr;
    }
    SoundModule* m = (SoundModule*)calloc(1, sizeof(SoundModule));
    if (!m) {
        openmpt_module_destroy(module);
        *error = SOUND_ERR_MEMORY;
        return nullptr;
    }
    m->module = module;
    double seconds = openmpt_module_get_duration_seconds(module);
    m->frames = seconds > 0.0 && seconds < 1e7 ? (int64_t)llround(seconds * SOUND_MIX_RATE) : -1;
    info->rate = SOUND_MIX_RATE;
    info->frames = m->frames;
    return m;
}

static long soundModuleRead(void* state, float* out, long frames) {
    SoundModule* m = (SoundModule*)state;
    return (long)openmpt_module_read_interleaved_float_stereo(m->module, SOUND_MIX_RATE, (size_t)frames, out);
}

// libopenmpt seeks to the start of a row, the first one at or after the time asked for. So the
// seek aims earlier until it lands at or before the target, and the frames from there to the
// target are rendered and dropped: the position is exact to the frame, not only to the row.
static int soundModuleSeek(void* state, int64_t frame) {
    SoundModule* m = (SoundModule*)state;
    int64_t reached = frame + 1;
    double back = 0.0;
    for (int attempt = 0; attempt < 40 && reached > frame; attempt++) {
        double aim = (double)frame / SOUND_MIX_RATE - back;
        if (aim < 0.0) aim = 0.0;
        reached = (int64_t)llround(openmpt_module_set_position_seconds(m->module, aim) * SOUND_MIX_RATE);
        if (aim == 0.0) break;
        back = back == 0.0 ? 0.05 : back * 2.0;
    }
    int64_t skip = frame - reached;
    static float scratch[SOUND_MODULE_SKIP_FRAMES * 2];
    while (skip > 0) {
        size_t want = skip < SOUND_MODULE_SKIP_FRAMES ? (size_t)skip : SOUND_MODULE_SKIP_FRAMES;
        size_t got = openmpt_module_read_interleaved_float_stereo(m->module, SOUND_MIX_RATE, want, scratch);
        if (got == 0) break;
        skip -= (int64_t)got;
    }
    return 1;
}

static void soundModuleClose(void* state) {
    SoundModule* m = (SoundModule*)state;
    openmpt_module_destroy(m->module);
    free(m);
}

const SoundDecoder soundModuleDecoder = {"module", soundModuleProbe, soundModuleOpen, soundModuleRead, soundModuleSeek,
                                         soundModuleClose};
