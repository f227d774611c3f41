// The sound layer's output: library checks, the SDL audio device, the mixer, pause and figures.
#include "platform/sound.h"

#include <SDL/SDL.h>
#include <libopenmpt/libopenmpt.h>
#include <math.h>
#include <mpg123.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <vorbis/codec.h>

#include "core/report.h"
#include "platform/sound_internal.h"

#define SOUND_DEVICE_FRAMES 1024   // frames per output callback: about 23 ms
#define SOUND_CPU_WINDOW 11025     // mixed frames between refreshes of the CPU figure

// --- Library versions ------------------------------------------------------------------------

static int soundVersionNumber(int major, int minor, int patch) {
    return major * 10000 + minor * 100 + patch;
}

// libvorbis names itself in a text such as "Xiph.Org libVorbis 1.3.7".
static int soundVorbisVersion() {
    const char* text = vorbis_version_string();
    const char* at = text ? strstr(text, "libVorbis ") : nullptr;
    int major = 0, minor = 0, patch = 0;
    if (!at || sscanf(at + 10, "%d.%d.%d", &major, &minor, &patch) < 2) return 0;
    return soundVersionNumber(major, minor, patch);
}

// libmpg123 before 1.32 has no version query; the layer needs its frame index (exact seeking),
// layer III and float output, so a library without them counts as too old.
static int soundMpg123Version() {
    int usable = mpg123_feature(MPG123_FEATURE_DECODE_LAYER3) && mpg123_feature(MPG123_FEATURE_INDEX) &&
                 mpg123_feature(MPG123_FEATURE_OUTPUT_FLOAT32);
    return usable ? soundVersionNumber(0, MPG123_API_VERSION, 0) : 0;
}

const SoundLibraryVersion* soundLinkedLibraries(int* count) {
    static SoundLibraryVersion libraries[4];
    const SDL_version* sdl = SDL_Linked_Version();
    uint32_t openmpt = openmpt_get_library_version();
    libraries[0] = {"SDL", soundVersionNumber(sdl->major, sdl->minor, sdl->patch), soundVersionNumber(1, 2, 14)};
    libraries[1] = {"libmpg123 (API)", soundMpg123Version(), soundVersionNumber(0, 44, 0)};
    libraries[2] = {"libvorbis", soundVorbisVersion(), soundVersionNumber(1, 3, 0)};
    libraries[3] = {"libopenmpt",
                    soundVersionNumber((int)(openmpt >> 24), (int)((openmpt >> 16) & 0xFF), (int)(openmpt & 0xFFFF)),
                    soundVersionNumber(0, 3, 0)};
    *count = 4;
    return libraries;
}

void soundCheckVersion(const SoundLibraryVersion* libraries, int count) {
    int tooOld = 0;
    for (int i = 0; i < count; i++) {
        const SoundLibraryVersion& l = libraries[i];
        if (l.linked >= l.oldest) continue;
        traceKernel("sound: %s %d.%d.%d is older than %d.%d.%d\n", l.name, l.linked / 10000, l.linked / 100 % 100,
                    l.linked % 100, l.oldest / 10000, l.oldest / 100 % 100, l.oldest % 100);
        tooOld = 1;
    }
    if (tooOld) fatalError("Wrong FMOD version\nIt should be %.02f", SOUND_VERSION);
}

// --- Output ----------------------------------------------------------------------------------

// SDL calls this with the lock held, on its own thread.
static void soundCallback(void*, Uint8* stream, int length) {
    uint64_t now = soundNanoseconds();
    if (soundState.lastCallback && now - soundState.lastCallback > soundState.longestGap)
        soundState.longestGap = now - soundState.lastCallback;
    soundState.lastCallback = now;
    soundMixLocked((int16_t*)stream, length / (int)(2 * sizeof(int16_t)));
}

// The one output the layer has, SDL's audio; only before initialisation.
static int soundSelectOutput() {
    if (soundState.initialised) return soundFail(SOUND_ERR_BUSY);
    soundState.outputSelected = 1;
    return 1;
}

// SDL 1.2 walks its own list of audio back ends (or takes SDL_AUDIODRIVER) when its audio
// starts, so the layer offers one driver: the back end SDL found, if any.
static int soundDriverCount() {
    if (!soundState.audioStarted) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
            soundFail(SOUND_ERR_INIT);
            return 0;
        }
        soundState.audioStarted = 1;
    }
    return 1;
}

static int soundSelectDriver(int driver) {
    if (soundState.initialised) return soundFail(SOUND_ERR_BUSY);
    if (driver < 0 || driver >= soundDriverCount()) return soundFail(SOUND_ERR_INVALID_PARAM);
    soundState.driver = driver;
    return 1;
}

static void soundResetMixer(int channels) {
    memset(soundState.channels, 0, sizeof soundState.channels);
    soundState.channelCount = channels;
    soundState.busyNanoseconds = 0;
    soundState.mixedFrames = 0;
    soundState.cpuUsage = 0.0f;
    soundState.clockStream = nullptr;
    soundState.clockSpan = 0.0;
    soundState.lastCallback = 0;
    soundState.longestGap = 0;
    soundState.outputLatency = 0.0;
}

// SDL 1.2 cannot say how much a device holds ahead. A real device plays a buffer after the one
// it is being handed; the dummy and disk drivers take each buffer as it is mixed and then wait
// its length, so nothing stands between the mix and the (silent) listener.
static double soundDeviceLatency() {
    char name[32] = "";
    if (!SDL_AudioDriverName(name, (int)sizeof name)) return 0.0;
    if (strcmp(name, "dummy") == 0 || strcmp(name, "disk") == 0) return 0.0;
    return (double)SOUND_DEVICE_FRAMES / SOUND_MIX_RATE;
}

// Opens the selected driver at `rate` with `channels` mixing channels; no flags are known.
static int soundOpenDevice(int rate, int channels, unsigned flags) {
    if (soundState.initialised) return soundFail(SOUND_ERR_BUSY);
    if (!soundState.outputSelected || !soundState.audioStarted || rate <= 0 || channels < 1 ||
        channels > SOUND_MAX_CHANNELS || flags != 0)
        return soundFail(SOUND_ERR_INVALID_PARAM);
    soundResetMixer(channels);
    SDL_AudioSpec wanted = {};
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = SOUND_DEVICE_FRAMES;
    wanted.callback = soundCallback;
    // without an `obtained` format SDL converts to whatever the device takes
    if (SDL_OpenAudio(&wanted, nullptr) < 0) return soundFail(SOUND_ERR_INIT);
    soundState.outputLatency = soundDeviceLatency();
    soundState.initialised = 1;
    soundState.deviceOpen = 1;
    SDL_PauseAudio(0);
    return 1;
}

void soundInit() {
    int count = 0;
    const SoundLibraryVersion* libraries = soundLinkedLibraries(&count);
    soundCheckVersion(libraries, count);
    if (!soundSelectOutput()) fatalError("FMod: %s", fmodErrorText(soundGetError()));
    int drivers = soundDriverCount();
    for (int i = 0; i < drivers; i++)
        if (soundSelectDriver(i) && soundOpenDevice(SOUND_MIX_RATE, SOUND_MAX_CHANNELS, 0)) return;
    // with no driver at all nothing has failed yet, but the cause is the same
    if (soundGetError() == SOUND_OK) soundFail(SOUND_ERR_INIT);
    // SDL's own words name the cause (no device, no such driver, the device busy)
    const char* cause = SDL_GetError();
    if (!cause || !*cause) cause = fmodErrorText(soundGetError());
    fatalError("Cannot open the sound device: %s. With 'sound 0' in a script the demo plays without music", cause);
}

void soundInitOffline() {
    if (soundState.initialised) {
        soundFail(SOUND_ERR_BUSY);
        return;
    }
    soundResetMixer(SOUND_MAX_CHANNELS);
    soundState.initialised = 1;
}

void soundClose() {
    soundLock();
    for (int i = 0; i < SOUND_MAX_CHANNELS; i++)
        if (soundState.channels[i].stream) soundStreamDetach(soundState.channels[i].stream, 1);
    soundUnlock();
    if (soundState.deviceOpen) SDL_CloseAudio();
    if (soundState.audioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    soundState.deviceOpen = 0;
    soundState.audioStarted = 0;
    soundState.outputSelected = 0;
    soundState.initialised = 0;
    soundResetMixer(0);
}

// Decoding happens in the output callback, so a frame only refreshes the CPU figure, once
// enough has been mixed for the figure to mean something.
void soundUpdate() {
    soundLock();
    uint64_t busy = soundState.busyNanoseconds;
    uint64_t frames = soundState.mixedFrames;
    if (frames >= SOUND_CPU_WINDOW) {
        soundState.busyNanoseconds = 0;
        soundState.mixedFrames = 0;
    }
    soundUnlock();
    if (frames < SOUND_CPU_WINDOW) return;
    double outputNanoseconds = (double)frames * 1e9 / SOUND_MIX_RATE;
    soundState.cpuUsage = (float)(100.0 * (double)busy / outputNanoseconds);
}

static void soundSetPausedAll(int paused) {
    soundLock();
    for (int i = 0; i < SOUND_MAX_CHANNELS; i++)
        if (soundState.channels[i].stream) soundState.channels[i].paused = paused;
    soundUnlock();
}

void soundPauseAll() {
    soundSetPausedAll(1);
}

void soundResumeAll() {
    soundSetPausedAll(0);
}

float soundCpuUsage() {
    return soundState.cpuUsage;
}

int soundChannelsPlaying() {
    int playing = 0;
    soundLock();
    for (int i = 0; i < SOUND_MAX_CHANNELS; i++)
        if (soundState.channels[i].stream && !soundState.channels[i].paused) playing++;
    soundUnlock();
    return playing;
}

// --- Mixer -----------------------------------------------------------------------------------

void soundMixLocked(int16_t* out, int frames) {
    static float mix[SOUND_MIX_BLOCK * 2];
    static float part[SOUND_MIX_BLOCK * 2];
    uint64_t start = soundNanoseconds();
    SoundStream* clock = soundState.clockStream;
    int clockPaused = clock && clock->channel >= 0 ? soundState.channels[clock->channel].paused : 1;
    double clockBefore = clock ? soundStreamSeconds(clock) : 0.0;
    for (int done = 0; done < frames;) {
        int block = frames - done < SOUND_MIX_BLOCK ? frames - done : SOUND_MIX_BLOCK;
        memset(mix, 0, sizeof(float) * 2 * (size_t)block);
        for (int c = 0; c < SOUND_MAX_CHANNELS; c++) {
            SoundChannel* channel = &soundState.channels[c];
            if (!channel->stream || channel->paused) continue;
            int got = soundStreamRead(channel->stream, part, block);
            for (int i = 0; i < got * 2; i++) mix[i] += part[i];
            // a finished stream frees its channel and stays at its end
            if (got < block) soundStreamDetach(channel->stream, 0);
        }
        int16_t* to = out + (size_t)done * 2;
        for (int i = 0; i < block * 2; i++) {
            float v = mix[i] * 32768.0f;
            to[i] = v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : (int16_t)lrintf(v);
        }
        done += block;
    }
    if (clock) soundClockNoteMix(start, clockBefore, clockPaused);
    soundState.busyNanoseconds += soundNanoseconds() - start;
    soundState.mixedFrames += (uint64_t)frames;
}

void soundMix(int16_t* out, int frames) {
    if (frames <= 0) return;
    soundLock();
    soundMixLocked(out, frames);
    soundUnlock();
}
