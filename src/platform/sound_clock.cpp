// The music clock: where the followed stream is heard, from what the output callback took of it.
#include "core/config.h"
#include "platform/sound.h"
#include "platform/sound_internal.h"

uint64_t soundClockNow() {
    return soundNanoseconds();
}

void soundClockFollow(SoundStream* stream, double startTime) {
    soundLock();
    soundState.clockStream = stream;
    soundState.clockStart = startTime;
    soundState.clockPosition = stream ? soundStreamSeconds(stream) : 0.0;
    soundState.clockSpan = 0.0;
    soundState.clockMixTime = soundNanoseconds();
    soundUnlock();
}

void soundClockNoteMix(uint64_t when, double before, int paused) {
    double taken = soundStreamSeconds(soundState.clockStream) - before;
    soundState.clockPosition = before;
    // a stopped stream reads as its start: it took nothing
    soundState.clockSpan = paused || taken < 0.0 ? 0.0 : taken;
    soundState.clockMixTime = when;
}

int soundClockReadAt(uint64_t now, SoundClockReading* reading) {
    soundLock();
    SoundStream* stream = soundState.clockStream;
    int playing = stream && stream->channel >= 0;
    if (playing) {
        double since = now > soundState.clockMixTime ? (double)(now - soundState.clockMixTime) * 1e-9 : 0.0;
        // a late callback means the device has nothing newer: the music stands at the buffer's end
        if (since > soundState.clockSpan) since = soundState.clockSpan;
        double shift = soundState.outputLatency + config.sound_offset * 0.001;
        double start = soundState.clockStart + soundState.clockPosition - shift;
        reading->heard = start + since;
        reading->counted = start + soundState.clockSpan;
    }
    soundUnlock();
    return playing;
}

int soundClockRead(SoundClockReading* reading) {
    return soundClockReadAt(soundNanoseconds(), reading);
}

double soundTakeLongestGap() {
    soundLock();
    double gap = (double)soundState.longestGap * 1e-9;
    soundState.longestGap = 0;
    soundUnlock();
    return gap;
}
