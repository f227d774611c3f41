// MP3 decoder of the sound layer, over libmpg123 reading from the memory block. Gapless
// decoding drops the encoder's delay and padding, and a full frame index makes seeks exact.
#include <mpg123.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include "platform/sound_internal.h"

#define SOUND_MP3_SCAN_BYTES 16384  // junk tolerated before the first frame
#define SOUND_MP3_MAX_EMPTY_READS 64

struct SoundMp3 {
    mpg123_handle* handle;
    const uint8_t* data;
    size_t size;
    size_t position;
};

// --- Probe: an MPEG audio frame whose successors follow where its length says --------------

// Length in bytes of the frame whose header is at `h`, or 0 when it is no valid header.
static int soundMp3FrameLength(const uint8_t* h, int* layout) {
    static const int bitrates[5][16] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // MPEG 1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // MPEG 1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // MPEG 1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},     // MPEG 2/2.5 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},          // MPEG 2/2.5 layers II, III
    };
    static const int rates[3] = {44100, 48000, 32000};
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    int version = (h[1] >> 3) & 3;  // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
    int layer = 4 - ((h[1] >> 1) & 3);  // 4 means reserved
    int bitrateIndex = h[2] >> 4;
    int rateIndex = (h[2] >> 2) & 3;
    int padding = (h[2] >> 1) & 1;
    if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || (h[3] & 3) == 2)
        return 0;
    int mpeg1 = version == 3;
    int row = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
    int bitrate = bitrates[row][bitrateIndex] * 1000;
    int rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    // what must agree between frames of one stream: version, layer and sample rate
    *layout = (h[1] & 0x1E) << 8 | (h[2] & 0x0C);
    if (layer == 1) return (12 * bitrate / rate + padding) * 4;
    if (layer == 3 && !mpeg1) return 72 * bitrate / rate + padding;
    return 144 * bitrate / rate + padding;
}

// ID3v2 tags (there may be several) come before the first frame.
static size_t soundMp3SkipTags(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at + 10 <= size && memcmp(data + at, "ID3", 3) == 0) {
        const uint8_t* t = data + at;
        if (t[3] == 0xFF || t[4] == 0xFF || ((t[6] | t[7] | t[8] | t[9]) & 0x80)) break;
        size_t length = (size_t)t[6] << 21 | (size_t)t[7] << 14 | (size_t)t[8] << 7 | t[9];
        at += 10 + length + ((t[5] & 0x10) ? 10 : 0);
    }
    return at;
}

// A frame at `at` is believed when the next two frames (as far as the file goes) match it.
static int soundMp3FramesChain(const uint8_t* data, size_t size, size_t at) {
    int layout = 0;
    for (int frame = 0; frame < 3; frame++) {
        if (at + 4 > size) return frame > 0;
        int next = 0;
        int length = soundMp3FrameLength(data + at, &next);
        if (length == 0 || (frame > 0 && next != layout) || at + (size_t)length > size) return 0;
        layout = next;
        at += (size_t)length;
    }
    return 1;
}

static int soundMp3Probe(const uint8_t* data, size_t size) {
    size_t start = soundMp3SkipTags(data, size);
    for (size_t at = start; at < size && at < start + SOUND_MP3_SCAN_BYTES; at++)
        if (data[at] == 0xFF && soundMp3FramesChain(data, size, at)) return 1;
    return 0;
}

// --- Decoder ---------------------------------------------------------------------------------

static mpg123_ssize_t soundMp3ReadBytes(void* source, void* buffer, size_t count) {
    SoundMp3* mp3 = (SoundMp3*)source;
    size_t left = mp3->size - mp3->position;
    if (count > left) count = left;
    memcpy(buffer, mp3->data + mp3->position, count);
    mp3->position += count;
    return (mpg123_ssize_t)count;
}

static off_t soundMp3SeekBytes(void* source, off_t offset, int whence) {
    SoundMp3* mp3 = (SoundMp3*)source;
    off_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (off_t)mp3->position : (off_t)mp3->size;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    if (offset < -from || offset > (off_t)mp3->size - from) return -1;
    mp3->position = (size_t)(from + offset);
    return (off_t)mp3->position;
}

static void soundMp3Close(void* state) {
    SoundMp3* mp3 = (SoundMp3*)state;
    if (mp3->handle) {
        mpg123_close(mp3->handle);
        mpg123_delete(mp3->handle);
    }
    free(mp3);
}

// Every rate the library knows, always as float stereo: mono is spread to both sides.
static int soundMp3SetFormats(mpg123_handle* handle) {
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    if (mpg123_format_none(handle) != MPG123_OK) return 0;
    for (size_t i = 0; i < count; i++)
        if (mpg123_format(handle, rates[i], MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK) return 0;
    return 1;
}

static void* soundMp3Open(const uint8_t* data, size_t size, SoundDecoderInfo* info, int* error) {
    static int libraryReady = 0;
    if (!libraryReady) {
        mpg123_init();  // needed by libraries before 1.27, harmless after
        libraryReady = 1;
    }
    SoundMp3* mp3 = (SoundMp3*)calloc(1, sizeof(SoundMp3));
    if (!mp3) {
        *error = SOUND_ERR_MEMORY;
        return nullptr;
    }
    mp3->data = data;
    mp3->size = size;
    *error = SOUND_ERR_FILE_BAD;
    mp3->handle = mpg123_new(nullptr, nullptr);
    if (!mp3->handle) {
        *error = SOUND_ERR_MEMORY;
        free(mp3);
        return nullptr;
    }
    long flags = MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_STEREO | MPG123_SKIP_ID3V2;
    long rate = 0;
    int channels = 0, encoding = 0;
    int ok = mpg123_param(mp3->handle, MPG123_FLAGS, flags, 0) == MPG123_OK && soundMp3SetFormats(mp3->handle) &&
             mpg123_replace_reader_handle(mp3->handle, soundMp3ReadBytes, soundMp3SeekBytes, nullptr) == MPG123_OK &&
             mpg123_open_handle(mp3->handle, mp3) == MPG123_OK &&
             mpg123_scan(mp3->handle) == MPG123_OK &&  // the whole frame index, for exact seeks
             mpg123_getformat(mp3->handle, &rate, &channels, &encoding) == MPG123_OK && rate > 0 &&
             channels == 2 && encoding == MPG123_ENC_FLOAT_32;
    if (!ok) {
        soundMp3Close(mp3);
        return nullptr;
    }
    off_t length = mpg123_length(mp3->handle);
    info->rate = (int)rate;
    info->frames = length >= 0 ? (int64_t)length : -1;
    return mp3;
}

static long soundMp3Read(void* state, float* out, long frames) {
    SoundMp3* mp3 = (SoundMp3*)state;
    for (int attempt = 0; attempt < SOUND_MP3_MAX_EMPTY_READS; attempt++) {
        size_t done = 0;
        int result = mpg123_read(mp3->handle, out, (size_t)frames * 2 * sizeof(float), &done);
        if (done > 0) return (long)(done / (2 * sizeof(float)));
        // a new format (a rate change mid-file) delivers nothing; the next read goes on
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) return 0;
    }
    return 0;
}

static int soundMp3Seek(void* state, int64_t frame) {
    SoundMp3* mp3 = (SoundMp3*)state;
    return mpg123_seek(mp3->handle, (off_t)frame, SEEK_SET) >= 0;
}

const SoundDecoder soundMp3Decoder = {"MP3", soundMp3Probe, soundMp3Open, soundMp3Read, soundMp3Seek, soundMp3Close};
