// Ogg Vorbis decoder of the sound layer, over libvorbisfile reading from the memory block.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vorbis/vorbisfile.h>

#include "platform/sound_internal.h"

#define SOUND_OGG_READ_FRAMES 4096
#define SOUND_OGG_MAX_HOLES 64  // gaps in a damaged file skipped in one read before giving up

struct SoundOgg {
    OggVorbis_File file;  // refers to this record as its data source: the record never moves
    const uint8_t* data;
    size_t size;
    size_t position;
};

static size_t soundOggReadBytes(void* buffer, size_t size, size_t count, void* source) {
    SoundOgg* ogg = (SoundOgg*)source;
    if (size == 0) return 0;
    size_t items = (ogg->size - ogg->position) / size;
    if (items > count) items = count;
    memcpy(buffer, ogg->data + ogg->position, items * size);
    ogg->position += items * size;
    return items;
}

static int soundOggSeekBytes(void* source, ogg_int64_t offset, int whence) {
    SoundOgg* ogg = (SoundOgg*)source;
    ogg_int64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (ogg_int64_t)ogg->position : (ogg_int64_t)ogg->size;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    if (offset < -from || offset > (ogg_int64_t)ogg->size - from) return -1;
    ogg->position = (size_t)(from + offset);
    return 0;
}

static long soundOggTell(void* source) {
    return (long)((SoundOgg*)source)->position;
}

static int soundOggProbe(const uint8_t* data, size_t size) {
    return size >= 4 && memcmp(data, "OggS", 4) == 0;
}

static void* soundOggOpen(const uint8_t* data, size_t size, SoundDecoderInfo* info, int* error) {
    SoundOgg* ogg = (SoundOgg*)calloc(1, sizeof(SoundOgg));
    if (!ogg) {
        *error = SOUND_ERR_MEMORY;
        return nullptr;
    }
    ogg->data = data;
    ogg->size = size;
    ov_callbacks callbacks = {soundOggReadBytes, soundOggSeekBytes, nullptr, soundOggTell};
    int result = ov_open_callbacks(ogg, &ogg->file, nullptr, 0, callbacks);
    if (result < 0) {
        // an Ogg file that carries something other than Vorbis is a format we cannot play
        *error = result == OV_ENOTVORBIS ? SOUND_ERR_FILE_FORMAT : SOUND_ERR_FILE_BAD;
        free(ogg);  // a failed open has cleared the decoder itself
        return nullptr;
    }
    vorbis_info* vi = ov_info(&ogg->file, -1);
    if (!vi || vi->rate < 1 || vi->channels < 1) {
        ov_clear(&ogg->file);
        free(ogg);
        *error = SOUND_ERR_FILE_BAD;
        return nullptr;
    }
    info->rate = (int)vi->rate;
    ogg_int64_t total = ov_pcm_total(&ogg->file, -1);
    info->frames = total >= 0 ? total : -1;
    return ogg;
}

// Mono plays on both sides; of more channels the first two are kept.
static long soundOggRead(void* state, float* out, long frames) {
    SoundOgg* ogg = (SoundOgg*)state;
    int want = frames < SOUND_OGG_READ_FRAMES ? (int)frames : SOUND_OGG_READ_FRAMES;
    for (int hole = 0; hole < SOUND_OGG_MAX_HOLES; hole++) {
        float** pcm = nullptr;
        int link = 0;
        long got = ov_read_float(&ogg->file, &pcm, want, &link);
        if (got == OV_HOLE) continue;
        if (got <= 0) return 0;
        vorbis_info* vi = ov_info(&ogg->file, link);
        int channels = vi ? vi->channels : 1;
        if (got > want) got = want;
        const float* left = pcm[0];
        const float* right = channels > 1 ? pcm[1] : pcm[0];
        for (long i = 0; i < got; i++) {
            out[i * 2] = left[i];
            out[i * 2 + 1] = right[i];
        }
        return got;
    }
    return 0;
}

static int soundOggSeek(void* state, int64_t frame) {
    return ov_pcm_seek(&((SoundOgg*)state)->file, frame) == 0;
}

static void soundOggClose(void* state) {
    SoundOgg* ogg = (SoundOgg*)state;
    ov_clear(&ogg->file);
    free(ogg);
}

const SoundDecoder soundOggDecoder = {"Ogg Vorbis", soundOggProbe, soundOggOpen, soundOggRead, soundOggSeek,
                                      soundOggClose};
