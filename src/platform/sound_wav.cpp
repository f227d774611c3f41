// WAV decoder of the sound layer: integer PCM of 8 to 32 bits and float PCM, read in place.
#include <stdlib.h>
#include <string.h>

#include "platform/sound_internal.h"

#define SOUND_WAV_FORMAT_PCM 1
#define SOUND_WAV_FORMAT_FLOAT 3
#define SOUND_WAV_FORMAT_EXTENSIBLE 0xFFFE
#define SOUND_WAV_MAX_RATE 768000

struct SoundWav {
    const uint8_t* samples;  // the first frame of the data chunk
    int64_t frames;          // whole frames inside the data chunk and the file
    int64_t position;
    int channels;
    int bytesPerSample;
    int isFloat;
    int frameBytes;
};

static uint32_t soundWavU32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint16_t soundWavU16(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

static int soundWavProbe(const uint8_t* data, size_t size) {
    return size >= 12 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "WAVE", 4) == 0;
}

static void* soundWavOpen(const uint8_t* data, size_t size, SoundDecoderInfo* info, int* error) {
    const uint8_t* fmt = nullptr;
    const uint8_t* samples = nullptr;
    uint64_t fmtSize = 0, dataSize = 0;
    // chunks are walked in 64 bits so that no declared size can wrap the offset
    uint64_t at = 12;
    while (at + 8 <= size) {
        const uint8_t* chunk = data + at;
        uint64_t declared = soundWavU32(chunk + 4);
        uint64_t available = size - (at + 8);
        uint64_t length = declared < available ? declared : available;
        if (memcmp(chunk, "fmt ", 4) == 0 && !fmt) {
            fmt = chunk + 8;
            fmtSize = length;
        } else if (memcmp(chunk, "data", 4) == 0 && !samples) {
            samples = chunk + 8;
            dataSize = length;  // a data chunk cut short by the file's end plays what is there
        }
        at += 8 + declared + (declared & 1);
    }
    *error = SOUND_ERR_FILE_BAD;
    if (!fmt || fmtSize < 16 || !samples) return nullptr;

    int format = soundWavU16(fmt);
    int channels = soundWavU16(fmt + 2);
    uint32_t rate = soundWavU32(fmt + 4);
    int blockAlign = soundWavU16(fmt + 12);
    int bits = soundWavU16(fmt + 14);
    if (format == SOUND_WAV_FORMAT_EXTENSIBLE) {
        if (fmtSize < 40) return nullptr;
        format = soundWavU16(fmt + 24);  // the first two bytes of the sub-format GUID
    }
    int isFloat = format == SOUND_WAV_FORMAT_FLOAT;
    if (format != SOUND_WAV_FORMAT_PCM && !isFloat) {
        *error = SOUND_ERR_FILE_FORMAT;  // compressed WAV: no decoder here
        return nullptr;
    }
    int bitsOk = isFloat ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!bitsOk || channels < 1 || rate < 1 || rate > SOUND_WAV_MAX_RATE || blockAlign != channels * (bits / 8))
        return nullptr;

    SoundWav* wav = (SoundWav*)calloc(1, sizeof(SoundWav));
    if (!wav) {
        *error = SOUND_ERR_MEMORY;
        return nullptr;
    }
    wav->samples = samples;
    wav->frames = (int64_t)(dataSize / (uint64_t)blockAlign);
    wav->channels = channels;
    wav->bytesPerSample = bits / 8;
    wav->isFloat = isFloat;
    wav->frameBytes = blockAlign;
    info->rate = (int)rate;
    info->frames = wav->frames;
    return wav;
}

static float soundWavSample(const SoundWav* wav, const uint8_t* p) {
    switch (wav->bytesPerSample) {
    case 1:
        return (float)((int)p[0] - 128) * (1.0f / 128.0f);
    case 2:
        return (float)(int16_t)soundWavU16(p) * (1.0f / 32768.0f);
    case 3:
        return (float)((int32_t)((uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24) >> 8) *
               (1.0f / 8388608.0f);
    default:
        if (wav->isFloat) {
            float value;
            uint32_t bits = soundWavU32(p);
            memcpy(&value, &bits, sizeof value);
            return value == value ? value : 0.0f;  // NaN would poison the whole mix
        }
        return (float)((double)(int32_t)soundWavU32(p) * (1.0 / 2147483648.0));
    }
}

// Mono plays on both sides; of more channels the first two (front left and right) are kept.
static long soundWavRead(void* state, float* out, long frames) {
    SoundWav* wav = (SoundWav*)state;
    int64_t left = wav->frames - wav->position;
    if (frames > left) frames = (long)left;
    const uint8_t* p = wav->samples + (size_t)wav->position * (size_t)wav->frameBytes;
    for (long i = 0; i < frames; i++, p += wav->frameBytes) {
        float l = soundWavSample(wav, p);
        float r = wav->channels > 1 ? soundWavSample(wav, p + wav->bytesPerSample) : l;
        out[i * 2] = l;
        out[i * 2 + 1] = r;
    }
    wav->position += frames;
    return frames;
}

static int soundWavSeek(void* state, int64_t frame) {
    SoundWav* wav = (SoundWav*)state;
    if (frame < 0 || frame > wav->frames) return 0;
    wav->position = frame;
    return 1;
}

static void soundWavClose(void* state) {
    free(state);
}

const SoundDecoder soundWavDecoder = {"WAV", soundWavProbe, soundWavOpen, soundWavRead, soundWavSeek, soundWavClose};
