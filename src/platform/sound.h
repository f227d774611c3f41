// The sound layer: music output for the `sound` sections and the overlay's figures.
// SDL audio at 44100 Hz stereo, up to 32 software-mixed channels, streams decoded from memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define SOUND_MIX_RATE 44100     // output frames per second
#define SOUND_MAX_CHANNELS 32
#define SOUND_FREE -1            // soundStreamPlay: the first free channel
#define SOUND_VERSION 3.75f      // the layer's version, named by the wrong-version error

// Error codes of soundGetError; fmodErrorText gives their texts.
enum SoundError {
    SOUND_OK = 0,
    SOUND_ERR_BUSY = 1,             // only allowed before soundInit
    SOUND_ERR_UNINITIALIZED = 2,    // needs soundInit
    SOUND_ERR_INIT = 3,             // no output device could be opened
    SOUND_ERR_ALLOCATED = 4,
    SOUND_ERR_PLAY = 5,
    SOUND_ERR_OUTPUT_FORMAT = 6,
    SOUND_ERR_COOPERATIVE_LEVEL = 7,
    SOUND_ERR_CREATE_BUFFER = 8,
    SOUND_ERR_FILE_NOT_FOUND = 9,
    SOUND_ERR_FILE_FORMAT = 10,     // not a format any decoder reads
    SOUND_ERR_FILE_BAD = 11,        // a known format whose content is damaged
    SOUND_ERR_MEMORY = 12,
    SOUND_ERR_VERSION = 13,
    SOUND_ERR_INVALID_PARAM = 14,
    SOUND_ERR_NO_EAX = 15,
    SOUND_ERR_CHANNEL_ALLOC = 16,   // every channel is busy
    SOUND_ERR_RECORD = 17,
    SOUND_ERR_MEDIAPLAYER = 18,
};

struct SoundStream;  // a music file being decoded from its memory block

// One library the layer links, with its version as major * 10000 + minor * 100 + patch.
struct SoundLibraryVersion {
    const char* name;
    int linked;
    int oldest;   // the oldest version the layer works with
};

// --- Output and mixer ------------------------------------------------------------------------

// Version check, output selection and the first output driver that opens, as 44100 Hz stereo
// with 32 channels. Fatal "Wrong FMOD version..." or, without a device,
// "Cannot open the sound device: ..." saying that `sound 0` plays without music.
void soundInit();
void soundClose();            // stops every channel and closes the output; streams stay usable
void soundUpdate();           // once per frame: refreshes the CPU figure
void soundPauseAll();         // pauses every playing channel
void soundResumeAll();
float soundCpuUsage();        // percent of the output's duration spent decoding and mixing
int soundChannelsPlaying();   // channels with a stream that is neither paused nor finished

// Makes the mixer ready without any output device: nothing plays by itself and soundMix alone
// takes the output (tests, benchmarks). soundClose ends it.
void soundInitOffline();

// Mixes `frames` stereo frames of every playing channel into `out` (interleaved, 16 bits).
void soundMix(int16_t* out, int frames);

// The code of the last failed operation.
int soundGetError();

// Text of an error code; "Unknown error" outside 0 to 18.
const char* fmodErrorText(int code);

// The libraries as linked now; `count` receives the number of rows.
const SoundLibraryVersion* soundLinkedLibraries(int* count);

// Fatal "Wrong FMOD version\nIt should be 3.75" unless every row is recent enough; names the
// library that is too old on standard error first.
void soundCheckVersion(const SoundLibraryVersion* libraries, int count);

// --- Streams ---------------------------------------------------------------------------------

// Opens a stream over a whole file held in memory; the block must outlive the stream. Null with
// SOUND_ERR_FILE_FORMAT when no decoder knows the data, SOUND_ERR_FILE_BAD when it is damaged.
SoundStream* soundStreamOpen(const void* data, size_t size);

// Frees the decoder; the stream stops first. The engine never closes its streams.
void soundStreamClose(SoundStream* stream);

// Moves to `milliseconds` from the start; beyond the end the stream is at its end. 0 on failure.
int soundStreamSetTime(SoundStream* stream, int milliseconds);

// Plays from the current position on `channel` (0 to 31) or SOUND_FREE; the channel, or -1.
int soundStreamPlay(int channel, SoundStream* stream);

// Stops the stream and rewinds it to the start. 0 on failure.
int soundStreamStop(SoundStream* stream);

// The position of the next frame to be mixed, in milliseconds from the start.
int soundStreamGetTime(SoundStream* stream);

// The length in milliseconds.
int soundStreamGetLengthMs(SoundStream* stream);

// The stream playing on `channel`, or null.
SoundStream* soundChannelStream(int channel);

// --- The music clock -------------------------------------------------------------------------

// Where the followed music stands, in demo time, both shifted back by the output latency and by
// sound_offset (ms).
struct SoundClockReading {
    double heard;    // what the listener hears now: the last mix's start moved on by the monotonic
                     // clock, never past the end of what that mix took (so never a step back)
    double counted;  // the end of the last buffer the device took: the frames counted in the callback
};

// From now on `stream` keeps the time, its first frame at demo time `startTime`; call it once
// the stream plays. Until the device takes its first buffer the music stands at the start.
void soundClockFollow(SoundStream* stream, double startTime);

// 1 with the reading while the followed stream sits on a channel; 0 when none does (never
// followed, stopped, finished, or the output closed).
int soundClockRead(SoundClockReading* reading);

// The same at `now`, monotonic nanoseconds (soundClockNow), so that tests can place the reading.
int soundClockReadAt(uint64_t now, SoundClockReading* reading);
uint64_t soundClockNow();

// The longest time between two output callbacks since the last call, in seconds; 0 before the
// device has called twice. A gap longer than a buffer (about 23 ms) means the output starved.
double soundTakeLongestGap();
