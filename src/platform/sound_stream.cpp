// Streams of the sound layer: format detection, seeking, channels and the resampling read.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "platform/sound_internal.h"

// In order of trust: the formats with a fixed signature before the ones found by parsing.
static const SoundDecoder* const soundDecoders[] = {
    &soundWavDecoder,
    &soundOggDecoder,
    &soundMp3Decoder,
    &soundModuleDecoder,
};

SoundStream* soundStreamOpen(const void* data, size_t size) {
    if (!soundState.initialised) {
        soundFail(SOUND_ERR_UNINITIALIZED);
        return nullptr;
    }
    if (!data && size > 0) {
        soundFail(SOUND_ERR_INVALID_PARAM);
        return nullptr;
    }
    const uint8_t* bytes = (const uint8_t*)data;
    const SoundDecoder* decoder = nullptr;
    for (const SoundDecoder* d : soundDecoders) {
        if (d->probe(bytes, size)) {
            decoder = d;
            break;
        }
    }
    if (!decoder) {
        soundFail(SOUND_ERR_FILE_FORMAT);
        return nullptr;
    }
    SoundStream* stream = (SoundStream*)calloc(1, sizeof(SoundStream));
    if (!stream) {
        soundFail(SOUND_ERR_MEMORY);
        return nullptr;
    }
    SoundDecoderInfo info = {0, -1};
    int error = SOUND_ERR_FILE_BAD;
    stream->state = decoder->open(bytes, size, &info, &error);
    if (stream->state && info.rate <= 0) {
        decoder->close(stream->state);
        stream->state = nullptr;
        error = SOUND_ERR_FILE_BAD;
    }
    if (!stream->state) {
        free(stream);
        soundFail(error);
        return nullptr;
    }
    stream->decoder = decoder;
    stream->rate = info.rate;
    stream->length = info.frames;
    stream->step = ((uint64_t)info.rate << 32) / SOUND_MIX_RATE;
    stream->channel = -1;
    stream->next = soundState.streams;
    soundState.streams = stream;
    return stream;
}

void soundStreamClose(SoundStream* stream) {
    if (!stream) return;
    soundStreamStop(stream);
    for (SoundStream** link = &soundState.streams; *link; link = &(*link)->next) {
        if (*link == stream) {
            *link = stream->next;
            break;
        }
    }
    stream->decoder->close(stream->state);
    free(stream);
}

// The read position moves to source frame `frame`; with the lock held or the stream stopped.
static int soundStreamSeekFrame(SoundStream* stream, int64_t frame) {
    stream->rewindPending = 0;
    stream->count = 0;
    stream->at = 0;
    stream->fraction = 0;
    if (stream->length >= 0 && frame >= stream->length) {
        // at or past the end there is nothing to decode; playing ends at once
        stream->base = stream->length;
        stream->ended = 1;
        return 1;
    }
    stream->base = frame;
    stream->ended = 0;
    if (!stream->decoder->seek(stream->state, frame)) {
        stream->ended = 1;
        return soundFail(SOUND_ERR_FILE_BAD);
    }
    return 1;
}

int soundStreamSetTime(SoundStream* stream, int milliseconds) {
    if (!stream || milliseconds < 0) return soundFail(SOUND_ERR_INVALID_PARAM);
    soundLock();
    // the first frame at or after the time, so that the position reads back as the time set
    int64_t frame = ((int64_t)milliseconds * stream->rate + 999) / 1000;
    int ok = soundStreamSeekFrame(stream, frame);
    soundUnlock();
    return ok;
}

void soundStreamDetach(SoundStream* stream, int rewind) {
    if (stream->channel >= 0) {
        soundState.channels[stream->channel].stream = nullptr;
        soundState.channels[stream->channel].paused = 0;
    }
    stream->channel = -1;
    if (rewind) stream->rewindPending = 1;
}

static int soundFreeChannel() {
    for (int c = 0; c < soundState.channelCount; c++)
        if (!soundState.channels[c].stream) return c;
    return -1;
}

int soundStreamPlay(int channel, SoundStream* stream) {
    if (!soundState.initialised) {
        soundFail(SOUND_ERR_UNINITIALIZED);
        return -1;
    }
    if (!stream || channel < SOUND_FREE || channel >= soundState.channelCount) {
        soundFail(SOUND_ERR_INVALID_PARAM);
        return -1;
    }
    soundLock();
    // a stream has one read position, so it plays on one channel at a time
    soundStreamDetach(stream, 0);
    int ok = stream->rewindPending ? soundStreamSeekFrame(stream, 0) : 1;
    if (ok && channel == SOUND_FREE) {
        channel = soundFreeChannel();
        if (channel < 0) ok = soundFail(SOUND_ERR_CHANNEL_ALLOC);
    }
    if (ok) {
        SoundChannel* target = &soundState.channels[channel];
        if (target->stream) soundStreamDetach(target->stream, 1);
        target->stream = stream;
        target->paused = 0;
        stream->channel = channel;
    }
    soundUnlock();
    return ok ? channel : -1;
}

int soundStreamStop(SoundStream* stream) {
    if (!stream) return soundFail(SOUND_ERR_INVALID_PARAM);
    soundLock();
    soundStreamDetach(stream, 1);
    soundUnlock();
    return 1;
}

double soundStreamSeconds(const SoundStream* stream) {
    if (stream->rewindPending) return 0.0;
    double frames = (double)(stream->base + stream->at) + (double)stream->fraction * (1.0 / 4294967296.0);
    return frames / stream->rate;
}

int soundStreamGetTime(SoundStream* stream) {
    if (!stream) return soundFail(SOUND_ERR_INVALID_PARAM);
    soundLock();
    double frames = 0.0;
    if (!stream->rewindPending)
        frames = (double)(stream->base + stream->at) + (double)stream->fraction * (1.0 / 4294967296.0);
    soundUnlock();
    // the fixed-point step is truncated, so a long run lands a hair early: round that away
    double milliseconds = floor(frames * 1000.0 / stream->rate + 1e-3);
    return milliseconds > 2147483647.0 ? 0x7FFFFFFF : (int)milliseconds;
}

int soundStreamGetLengthMs(SoundStream* stream) {
    if (!stream) return soundFail(SOUND_ERR_INVALID_PARAM);
    if (stream->length < 0) return 0;
    int64_t milliseconds = stream->length * 1000 / stream->rate;
    return milliseconds > 0x7FFFFFFF ? 0x7FFFFFFF : (int)milliseconds;
}

// Makes frames `at` and `at + 1` available (only `at` when `single`): keeps the frames from
// `at` on, drops the ones before, and decodes more. 0 when the decoder has nothing more.
static int soundStreamFill(SoundStream* s, int single) {
    int need = single ? 1 : 2;
    while (s->at + need > s->count) {
        if (s->ended) return 0;
        if (s->at <= s->count) {
            memmove(s->buffer, s->buffer + (size_t)s->at * 2, sizeof(float) * 2 * (size_t)(s->count - s->at));
            s->base += s->at;
            s->count -= s->at;
            s->at = 0;
        } else {
            // a large step jumped past what was decoded: those frames are skipped
            s->base += s->count;
            s->at -= s->count;
            s->count = 0;
        }
        long got = s->decoder->read(s->state, s->buffer + (size_t)s->count * 2, SOUND_STREAM_BUFFER - s->count);
        if (got <= 0) {
            s->ended = 1;
            return 0;
        }
        if (got > SOUND_STREAM_BUFFER - s->count) got = SOUND_STREAM_BUFFER - s->count;
        s->count += (int)got;
    }
    return 1;
}

int soundStreamRead(SoundStream* s, float* out, int frames) {
    int produced = 0;
    if (s->step == (uint64_t)1 << 32) {
        // the mixing rate itself: frames pass unchanged
        while (produced < frames && soundStreamFill(s, 1)) {
            int n = s->count - s->at;
            if (n > frames - produced) n = frames - produced;
            memcpy(out + (size_t)produced * 2, s->buffer + (size_t)s->at * 2, sizeof(float) * 2 * (size_t)n);
            s->at += n;
            produced += n;
        }
        return produced;
    }
    // any other rate: linear interpolation between the two source frames around each output frame
    while (produced < frames) {
        if (s->fraction == 0) {
            if (!soundStreamFill(s, 1)) break;
        } else if (!soundStreamFill(s, 0)) {
            break;
        }
        const float* a = s->buffer + (size_t)s->at * 2;
        float* to = out + (size_t)produced * 2;
        if (s->fraction == 0) {
            to[0] = a[0];
            to[1] = a[1];
        } else {
            float f = (float)((double)s->fraction * (1.0 / 4294967296.0));
            to[0] = a[0] + (a[2] - a[0]) * f;
            to[1] = a[1] + (a[3] - a[1]) * f;
        }
        uint64_t position = s->fraction + s->step;
        s->at += (int)(position >> 32);
        s->fraction = position & 0xFFFFFFFFu;
        produced++;
    }
    return produced;
}

SoundStream* soundChannelStream(int channel) {
    if (channel < 0 || channel >= SOUND_MAX_CHANNELS) return nullptr;
    soundLock();
    SoundStream* stream = soundState.channels[channel].stream;
    soundUnlock();
    return stream;
}
