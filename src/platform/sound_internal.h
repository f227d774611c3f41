// Inside the sound layer: the mixer state, streams and the decoders they read through.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/sound.h"

#define SOUND_STREAM_BUFFER 2048  // decoded source frames a stream holds ahead of the mixer
#define SOUND_MIX_BLOCK 1024      // frames mixed in one pass over the channels

// What a decoder learns when it opens a file.
struct SoundDecoderInfo {
    int rate;        // source frames per second
    int64_t frames;  // length in source frames; -1 when unknown
};

// One format's decoder. Every decoder gives interleaved float stereo at its own rate.
struct SoundDecoder {
    const char* name;
    // 1 when the data is this format; the whole file is given.
    int (*probe)(const uint8_t* data, size_t size);
    // A decoder state over the data, or null with a SoundError in *error.
    void* (*open)(const uint8_t* data, size_t size, SoundDecoderInfo* info, int* error);
    // Up to `frames` frames into `out`; 0 at the end or on damaged data.
    long (*read)(void* state, float* out, long frames);
    // Exactly to source frame `frame` (at most the length); 1 on success.
    int (*seek)(void* state, int64_t frame);
    void (*close)(void* state);
};

extern const SoundDecoder soundWavDecoder;
extern const SoundDecoder soundOggDecoder;
extern const SoundDecoder soundMp3Decoder;
extern const SoundDecoder soundModuleDecoder;

// An open stream; the mixer reads it while it sits on a channel. Fields below `channel` are
// touched only under soundLock once the stream plays.
struct SoundStream {
    SoundStream* next;               // soundState.streams
    const SoundDecoder* decoder;
    void* state;
    int rate;                        // source frames per second
    int64_t length;                  // source frames, -1 unknown
    uint64_t step;                   // source frames per output frame, 32.32 fixed point
    int channel;                     // the channel it plays on, -1 when stopped
    int rewindPending;               // stopped: the next play starts from the beginning
    int ended;                       // the decoder has nothing more
    int64_t base;                    // source frame number of buffer[0]
    int count;                       // frames held in buffer
    int at;                          // buffer index of the frame under the read position
    uint64_t fraction;               // read position between frame `at` and the next, 0.32
    float buffer[SOUND_STREAM_BUFFER * 2];
};

struct SoundChannel {
    SoundStream* stream;  // null when free
    int paused;
};

// The layer's state. The main thread writes it under soundLock while the output runs; the
// output callback reads channels and streams and writes the mix counters under the same lock.
struct SoundState {
    int initialised;        // soundInit or soundInitOffline done
    int outputSelected;     // the output step of soundInit done
    int audioStarted;       // SDL's audio subsystem is up
    int deviceOpen;         // the output callback runs
    int driver;             // the selected output driver
    int channelCount;       // channels asked for at initialisation
    int lastError;          // SoundError of the last failure
    SoundChannel channels[SOUND_MAX_CHANNELS];
    SoundStream* streams;   // every open stream, newest first
    uint64_t busyNanoseconds;  // time spent mixing since the CPU figure was last refreshed
    uint64_t mixedFrames;      // frames mixed over that time
    float cpuUsage;         // percent; main thread only
    // the music clock: the stream that keeps demo time and what the last mix took of it
    SoundStream* clockStream;  // null when no stream keeps the time
    double clockStart;         // demo time of the stream's first frame
    double clockPosition;      // seconds into the stream where the last mix began
    double clockSpan;          // seconds of the stream that mix handed to the output
    uint64_t clockMixTime;     // monotonic nanoseconds of that mix
    uint64_t lastCallback;     // monotonic nanoseconds of the previous output callback, 0 none
    uint64_t longestGap;       // longest nanoseconds between two callbacks since last taken
    double outputLatency;      // seconds from a callback to its first frame being heard
};

extern SoundState soundState;

// Holds off the output callback while the main thread changes channels or streams.
void soundLock();
void soundUnlock();

// Records a failure for soundGetError; returns 0 so that callers can return it.
int soundFail(int error);

// Mixes into `out` with the lock already held (the output callback holds it).
void soundMixLocked(int16_t* out, int frames);

// Up to `frames` resampled output frames of the stream into `out`; fewer at its end.
int soundStreamRead(SoundStream* stream, float* out, int frames);

// Monotonic nanoseconds, the time base of the mixer's figures and of the music clock.
uint64_t soundNanoseconds();

// Seconds from the stream's start to its read position.
double soundStreamSeconds(const SoundStream* stream);

// Notes what a mix of `frames` output frames took of the clock stream; the lock is held.
// `before` is the stream's position before that mix, `paused` whether its channel was paused.
void soundClockNoteMix(uint64_t when, double before, int paused);

// Takes the stream off its channel; with `rewind` it starts from the beginning next time.
void soundStreamDetach(SoundStream* stream, int rewind);
