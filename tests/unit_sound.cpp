// The sound layer and the `sound` section: decoding and seeking per format, channels, pause,
// figures, errors, and the music kept in step with the timeline through the dummy driver.
#include <SDL/SDL.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <deque>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/section.h"
#include "kernel/engine.h"
#include "kernel/input.h"
#include "kernel/playback.h"
#include "kernel/timeline.h"
#include "platform/sound.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Test files

enum WavSample { WAV_U8, WAV_S16, WAV_S24, WAV_S32, WAV_F32 };

void putLe(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out += (char)((value >> (8 * i)) & 0xFF);
}

// A WAV file of `signal` (one value per frame, -1 to 1) on every channel; the right channel of a
// stereo file carries the signal negated, so that a swap or a lost channel shows.
std::string makeWav(const std::vector<float>& signal, int rate, int channels, WavSample kind) {
    static const int sizes[] = {1, 2, 3, 4, 4};
    int bytes = sizes[kind];
    std::string data;
    for (float v : signal) {
        for (int c = 0; c < channels; c++) {
            float s = c == 1 ? -v : v;
            switch (kind) {
            case WAV_U8: data += (char)(uint8_t)lrintf(128.0f + s * 127.0f); break;
            case WAV_S16: putLe(data, (uint32_t)(int32_t)lrintf(s * 32767.0f), 2); break;
            case WAV_S24: putLe(data, (uint32_t)(int32_t)lrintf(s * 8388607.0f), 3); break;
            case WAV_S32: putLe(data, (uint32_t)(int32_t)lrint(s * 2147483000.0), 4); break;
            case WAV_F32: {
                uint32_t bits;
                memcpy(&bits, &s, 4);
                putLe(data, bits, 4);
                break;
            }
            }
        }
    }
    std::string wav = "RIFF";
    putLe(wav, (uint32_t)(4 + 8 + 16 + 8 + data.size()), 4);
    wav += "WAVEfmt ";
    putLe(wav, 16, 4);
    putLe(wav, kind == WAV_F32 ? 3 : 1, 2);
    putLe(wav, (uint32_t)channels, 2);
    putLe(wav, (uint32_t)rate, 4);
    putLe(wav, (uint32_t)(rate * channels * bytes), 4);
    putLe(wav, (uint32_t)(channels * bytes), 2);
    putLe(wav, (uint32_t)(bytes * 8), 2);
    wav += "data";
    putLe(wav, (uint32_t)data.size(), 4);
    return wav + data;
}

// Silence with a short 2 kHz burst whose strongest sample lies exactly at `at` seconds.
std::vector<float> clickSignal(int rate, double seconds, double at) {
    std::vector<float> signal((size_t)(rate * seconds), 0.0f);
    const double halfWidth = 0.001;
    for (size_t i = 0; i < signal.size(); i++) {
        double t = (double)i / rate - at;
        if (fabs(t) >= halfWidth) continue;
        double window = 0.5 + 0.5 * cos(M_PI * t / halfWidth);
        signal[i] = (float)(0.8 * window * cos(2.0 * M_PI * 2000.0 * t));
    }
    return signal;
}

// A 4-channel ProTracker module: speed 5 at 125 BPM makes a row 100 ms (a tick 20 ms), and a
// click sample is struck on row 10, at 1.000 s. `orders` plays the one pattern that many times.
std::string makeModule(int orders = 1) {
    std::string mod(20, '\0');
    memcpy(&mod[0], "click test", 10);
    std::string sample = std::string("\x7f\x7f\x80\x80\x7f\x7f\x80\x80", 8) + std::string(56, '\0');
    for (int i = 0; i < 31; i++) {
        std::string header(30, '\0');
        if (i == 0) {
            int words = (int)sample.size() / 2;
            header[22] = (char)(words >> 8);
            header[23] = (char)(words & 0xFF);
            header[25] = 64;  // volume
            header[29] = 1;   // loop length 1 word: no loop
        }
        mod += header;
    }
    mod += (char)orders;
    mod += (char)127;
    mod += std::string(128, '\0');  // every order plays pattern 0
    mod += "M.K.";
    std::string pattern(64 * 4 * 4, '\0');
    pattern[2] = 0x0F;  // row 0: speed 5
    pattern[3] = 0x05;
    const int period = 428;  // C-2
    size_t cell = 10 * 16;
    pattern[cell] = (char)(period >> 8);
    pattern[cell + 1] = (char)(period & 0xFF);
    pattern[cell + 2] = 0x10;  // sample 1, no effect
    return mod + pattern + sample;
}

// Encodes a WAV file with a command-line encoder ("lame ..." or "oggenc ...").
std::string encode(const TempDir& dir, const std::string& wav, const std::string& tool, const std::string& name) {
    std::string in = dir.write(name + ".wav", wav);
    std::string out = dir.file(name);
    std::string command = tool == "lame" ? "lame --quiet -b 192 '" + in + "' '" + out + "'"
                                         : "oggenc -Q -q 5 -o '" + out + "' '" + in + "'";
    EXPECT_EQ(runCommand(command), 0) << command << " (the encoders come with tools/install-deps.sh)";
    return readFile(out);
}

// Writes a zip archive holding `member` with `content`, through python3's zipfile.
void writeZip(const TempDir& dir, const std::string& archive, const std::string& member, const std::string& content) {
    std::string source = dir.write(".zip-source", content);
    std::string command = "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED); "
                          "z.write(sys.argv[2], sys.argv[3]); z.close()\" '" +
                          dir.file(archive) + "' '" + source + "' '" + member + "'";
    ASSERT_EQ(runCommand(command), 0) << command;
}

// ---------------------------------------------------------------------------------------------
// Output analysis

std::vector<int16_t> mixFrames(int frames) {
    std::vector<int16_t> out((size_t)frames * 2);
    // pulled in uneven pieces, as a device would
    for (int done = 0; done < frames;) {
        int piece = std::min(frames - done, 777);
        soundMix(&out[(size_t)done * 2], piece);
        done += piece;
    }
    return out;
}

int loudestFrame(const std::vector<int16_t>& out) {
    int best = -1, bestValue = 0;
    for (size_t i = 0; i < out.size() / 2; i++) {
        int v = abs(out[i * 2]) + abs(out[i * 2 + 1]);
        if (v > bestValue) {
            bestValue = v;
            best = (int)i;
        }
    }
    return best;
}

double peakLevel(const std::vector<int16_t>& out) {
    int peak = 0;
    for (int16_t v : out) peak = std::max(peak, abs(v));
    return peak / 32768.0;
}

double frameToMs(int frame) {
    return frame * 1000.0 / SOUND_MIX_RATE;
}

class SoundLayer : public ::testing::Test {
protected:
    TempDir dir;
    std::deque<std::string> blocks;  // the files the streams decode from; a deque never moves them
    std::vector<SoundStream*> opened;

    void SetUp() override {
        setKernelDefaults();
        config.sound = 1;
        soundInitOffline();
    }
    void TearDown() override {
        for (SoundStream* s : opened) soundStreamClose(s);
        soundClose();
    }
    SoundStream* open(const std::string& file) {
        blocks.push_back(file);
        SoundStream* s = soundStreamOpen(blocks.back().data(), blocks.back().size());
        if (s) opened.push_back(s);
        return s;
    }
};

// ---------------------------------------------------------------------------------------------
// Seeking, per format

struct SeekCase {
    const char* name;
    std::string file;
    double toleranceMs;
};

TEST_F(SoundLayer, StartingAt900MsFindsTheClickAt1000MsInEveryFormat) {
    const std::vector<float> click44 = clickSignal(44100, 2.0, 1.0);
    const std::string wav44 = makeWav(click44, 44100, 2, WAV_S16);
    const std::string wav48 = makeWav(clickSignal(48000, 2.0, 1.0), 48000, 2, WAV_S16);
    std::vector<SeekCase> cases = {
        {"WAV 44100 Hz 16-bit stereo", wav44, 2.0},
        {"WAV 22050 Hz 8-bit mono", makeWav(clickSignal(22050, 2.0, 1.0), 22050, 1, WAV_U8), 2.0},
        {"WAV 48000 Hz float stereo", makeWav(clickSignal(48000, 2.0, 1.0), 48000, 2, WAV_F32), 2.0},
        {"WAV 96000 Hz 24-bit stereo", makeWav(clickSignal(96000, 2.0, 1.0), 96000, 2, WAV_S24), 2.0},
        {"WAV 11025 Hz 32-bit mono", makeWav(clickSignal(11025, 2.0, 1.0), 11025, 1, WAV_S32), 2.0},
        {"Ogg Vorbis 44100 Hz", encode(dir, wav44, "oggenc", "click44.ogg"), 2.0},
        {"Ogg Vorbis 48000 Hz", encode(dir, wav48, "oggenc", "click48.ogg"), 2.0},
        {"MP3 44100 Hz", encode(dir, wav44, "lame", "click44.mp3"), 2.0},
        {"MP3 48000 Hz", encode(dir, wav48, "lame", "click48.mp3"), 2.0},
        {"MOD", makeModule(), 20.0},  // one tick at speed 5, 125 BPM
    };
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(c.name);
        SoundStream* s = open(c.file);
        ASSERT_NE(s, nullptr) << fmodErrorText(soundGetError());
        ASSERT_EQ(soundStreamSetTime(s, 900), 1);
        EXPECT_EQ(soundStreamGetTime(s), 900);
        ASSERT_GE(soundStreamPlay(SOUND_FREE, s), 0);
        std::vector<int16_t> out = mixFrames(SOUND_MIX_RATE * 4 / 10);
        EXPECT_GT(peakLevel(out), 0.2);
        EXPECT_NEAR(frameToMs(loudestFrame(out)), 100.0, c.toleranceMs);
        EXPECT_EQ(soundStreamGetTime(s), 1300);
        soundStreamStop(s);
    }
}

// At the mixing rate 16-bit frames pass through untouched, from exactly the frame asked for.
TEST_F(SoundLayer, WavAtTheMixingRateIsBitExactFromTheSeekTarget) {
    std::vector<float> signal(44100);
    for (size_t i = 0; i < signal.size(); i++) signal[i] = (float)sin(i * 0.05) * 0.7f;
    std::string wav = makeWav(signal, 44100, 2, WAV_S16);
    SoundStream* s = open(wav);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(soundStreamSetTime(s, 250), 1);
    ASSERT_EQ(soundStreamPlay(SOUND_FREE, s), 0);
    std::vector<int16_t> out = mixFrames(2000);
    const int16_t* source = (const int16_t*)(wav.data() + 44);
    size_t first = 44100 / 4;
    for (size_t i = 0; i < 2000 * 2; i++) ASSERT_EQ(out[i], source[first * 2 + i]) << "sample " << i;
}

TEST_F(SoundLayer, MonoPlaysOnBothSidesAndStereoKeepsItsSides) {
    std::vector<float> level(4410, 0.5f);
    SoundStream* mono = open(makeWav(level, 44100, 1, WAV_S16));
    ASSERT_GE(soundStreamPlay(SOUND_FREE, mono), 0);
    std::vector<int16_t> out = mixFrames(100);
    EXPECT_NEAR(out[100], 16384, 2);
    EXPECT_NEAR(out[101], 16384, 2);
    soundStreamStop(mono);
    SoundStream* stereo = open(makeWav(level, 22050, 2, WAV_S16));
    ASSERT_GE(soundStreamPlay(SOUND_FREE, stereo), 0);
    out = mixFrames(100);
    EXPECT_NEAR(out[100], 16384, 2);
    EXPECT_NEAR(out[101], -16384, 2);
}

// ---------------------------------------------------------------------------------------------
// Formats that are not music, and music that is damaged

TEST_F(SoundLayer, DataNoDecoderKnowsIsAnUnknownFileFormat) {
    std::string adpcm = makeWav(std::vector<float>(100), 8000, 1, WAV_S16);
    adpcm[20] = 2;  // MS ADPCM
    std::string mp3Like = std::string("\xff\xfb\x90\x00", 4) + std::string(200, 'x');  // one header, no frames
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"text", "this is a plain text file, not music at all\n"},
        {"empty", ""},
        {"picture", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0')},
        {"RIFF that is no WAVE", std::string("RIFF\x10\0\0\0AVI LIST\0\0\0\0", 20)},
        {"compressed WAV", adpcm},
        {"lone MPEG header", mp3Like},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(open(c.second), nullptr);
        EXPECT_EQ(soundGetError(), SOUND_ERR_FILE_FORMAT);
        EXPECT_STREQ(fmodErrorText(soundGetError()), "Unknown file format");
    }
}

TEST_F(SoundLayer, DamagedWavHeadersAreLoadErrors) {
    std::string good = makeWav(std::vector<float>(100), 8000, 1, WAV_S16);
    std::string noData = good.substr(0, 36);
    std::string shortFmt = good;
    shortFmt[16] = 8;  // a fmt chunk of 8 bytes
    std::string zeroRate = good;
    zeroRate.replace(24, 4, std::string(4, '\0'));
    std::string badAlign = good;
    badAlign[32] = 3;
    for (const std::string& file : {noData, shortFmt, zeroRate, badAlign}) {
        EXPECT_EQ(open(file), nullptr);
        EXPECT_EQ(soundGetError(), SOUND_ERR_FILE_BAD);
    }
    // a data chunk longer than the file plays what is there
    std::string cut = good.substr(0, good.size() - 50);
    SoundStream* s = open(cut);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(soundStreamGetLengthMs(s), (100 - 25) * 1000 / 8000);
}

// Cut and scrambled files of every format either fail to open or play to an end: no crash,
// no hang, nothing read outside the block (the sanitizer build watches).
TEST_F(SoundLayer, DamagedFilesFailOrPlayButNeverCrash) {
    std::string wav = makeWav(clickSignal(44100, 1.5, 0.5), 44100, 2, WAV_S16);
    std::vector<std::string> files = {wav, encode(dir, wav, "oggenc", "d.ogg"), encode(dir, wav, "lame", "d.mp3"),
                                      makeModule(2)};
    uint32_t seed = 12345;
    for (const std::string& file : files) {
        for (int variant = 0; variant < 12; variant++) {
            std::string damaged = file;
            if (variant < 6) {
                damaged.resize(damaged.size() * (size_t)(variant + 1) / 7);
            } else {
                for (int i = 0; i < 40; i++) {
                    seed = seed * 1664525u + 1013904223u;
                    damaged[(seed >> 8) % damaged.size()] = (char)(seed >> 24);
                }
            }
            SoundStream* s = open(damaged);
            if (!s) {
                EXPECT_TRUE(soundGetError() == SOUND_ERR_FILE_FORMAT || soundGetError() == SOUND_ERR_FILE_BAD)
                    << soundGetError();
                continue;
            }
            if (soundStreamSetTime(s, 300)) {
                ASSERT_GE(soundStreamPlay(SOUND_FREE, s), 0);
                mixFrames(SOUND_MIX_RATE * 15);
                EXPECT_EQ(soundChannelsPlaying(), 0) << "plays on past its end";
            }
            soundStreamClose(s);
            opened.pop_back();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Channels, stop, pause and the figures

TEST_F(SoundLayer, StopRewindsAndAStreamPlaysAgainAsOftenAsAsked) {
    SoundStream* s = open(makeWav(clickSignal(44100, 2.0, 1.0), 44100, 2, WAV_S16));
    ASSERT_NE(s, nullptr);
    for (int round = 0; round < 3; round++) {
        ASSERT_EQ(soundStreamSetTime(s, 700 + round * 100), 1);
        ASSERT_EQ(soundStreamPlay(SOUND_FREE, s), 0);
        std::vector<int16_t> out = mixFrames(SOUND_MIX_RATE / 2);
        EXPECT_NEAR(frameToMs(loudestFrame(out)), 300 - round * 100, 1.0);
        EXPECT_EQ(soundStreamStop(s), 1);
        EXPECT_EQ(soundStreamGetTime(s), 0);
        EXPECT_EQ(soundChannelsPlaying(), 0);
    }
    // played without a new time, it starts from the beginning
    ASSERT_EQ(soundStreamPlay(SOUND_FREE, s), 0);
    std::vector<int16_t> out = mixFrames(SOUND_MIX_RATE * 3 / 2);
    EXPECT_NEAR(frameToMs(loudestFrame(out)), 1000.0, 1.0);
}

TEST_F(SoundLayer, AFinishedStreamFreesItsChannelAndATimePastTheEndPlaysNothing) {
    SoundStream* s = open(makeWav(std::vector<float>(4410, 0.25f), 44100, 1, WAV_S16));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(soundStreamGetLengthMs(s), 100);
    ASSERT_EQ(soundStreamSetTime(s, 50), 1);
    ASSERT_EQ(soundStreamPlay(SOUND_FREE, s), 0);
    EXPECT_EQ(soundChannelsPlaying(), 1);
    std::vector<int16_t> out = mixFrames(4410);
    EXPECT_EQ(soundChannelsPlaying(), 0);
    EXPECT_NE(out[2204 * 2], 0);
    EXPECT_EQ(out[2205 * 2], 0);
    EXPECT_EQ(soundStreamGetTime(s), 100);

    ASSERT_EQ(soundStreamSetTime(s, 60000), 1);
    ASSERT_EQ(soundStreamPlay(SOUND_FREE, s), 0);
    out = mixFrames(100);
    EXPECT_EQ(peakLevel(out), 0.0);
    EXPECT_EQ(soundChannelsPlaying(), 0);
}

TEST_F(SoundLayer, ThirtyTwoChannelsMixAndTheNextPlayFindsNone) {
    std::string file = makeWav(std::vector<float>(44100, 0.01f), 44100, 1, WAV_S16);
    for (int i = 0; i < SOUND_MAX_CHANNELS; i++) {
        SoundStream* s = open(file);
        ASSERT_EQ(soundStreamPlay(SOUND_FREE, s), i);
    }
    EXPECT_EQ(soundChannelsPlaying(), 32);
    SoundStream* extra = open(file);
    EXPECT_EQ(soundStreamPlay(SOUND_FREE, extra), -1);
    EXPECT_EQ(soundGetError(), SOUND_ERR_CHANNEL_ALLOC);
    EXPECT_STREQ(fmodErrorText(soundGetError()), "Failed to allocate a new channel");
    std::vector<int16_t> out = mixFrames(10);
    EXPECT_NEAR(out[0], 32 * 328, 32);  // 32 × 0.01 full scale, added up
}

TEST_F(SoundLayer, PauseAllSilencesWithoutMovingAndResumeAllGoesOn) {
    SoundStream* s = open(makeWav(std::vector<float>(44100, 0.5f), 44100, 1, WAV_S16));
    ASSERT_EQ(soundStreamPlay(SOUND_FREE, s), 0);
    mixFrames(4410);
    soundPauseAll();
    EXPECT_EQ(soundChannelsPlaying(), 0);
    EXPECT_EQ(peakLevel(mixFrames(4410)), 0.0);
    EXPECT_EQ(soundStreamGetTime(s), 100);
    soundResumeAll();
    EXPECT_EQ(soundChannelsPlaying(), 1);
    EXPECT_GT(peakLevel(mixFrames(4410)), 0.4);
    EXPECT_EQ(soundStreamGetTime(s), 200);
}

TEST_F(SoundLayer, StreamsOutliveCloseAndInitialisation) {
    SoundStream* s = open(makeWav(clickSignal(44100, 2.0, 1.0), 44100, 2, WAV_S16));
    ASSERT_EQ(soundStreamPlay(SOUND_FREE, s), 0);
    mixFrames(1000);
    soundClose();
    EXPECT_EQ(soundChannelsPlaying(), 0);
    EXPECT_EQ(soundStreamPlay(SOUND_FREE, s), -1);
    EXPECT_EQ(soundGetError(), SOUND_ERR_UNINITIALIZED);
    soundInitOffline();
    ASSERT_EQ(soundStreamSetTime(s, 950), 1);
    ASSERT_EQ(soundStreamPlay(SOUND_FREE, s), 0);
    EXPECT_NEAR(frameToMs(loudestFrame(mixFrames(SOUND_MIX_RATE / 10))), 50.0, 1.0);
}

// ---------------------------------------------------------------------------------------------
// The music clock

// A stream of quiet noise, `seconds` long at the mixing rate, so that position and output frames
// are the same count.
std::string quietWav(double seconds) {
    std::vector<float> noise((size_t)(SOUND_MIX_RATE * seconds));
    for (size_t i = 0; i < noise.size(); i++) noise[i] = (float)((i * 7919) % 200) / 4000.0f;
    return makeWav(noise, SOUND_MIX_RATE, 2, WAV_S16);
}

uint64_t afterNs(uint64_t base, double seconds) {
    return base + (uint64_t)(seconds * 1e9);
}

// One pass of the mixer, timed from outside: the clock's mix time lies between the two.
struct TimedMix {
    uint64_t before, after;
};

TimedMix mixOnce(int frames) {
    std::vector<int16_t> out((size_t)frames * 2);
    TimedMix m;
    m.before = soundClockNow();
    soundMix(out.data(), frames);
    m.after = soundClockNow();
    return m;
}

TEST_F(SoundLayer, MusicClockMovesOnInsideWhatTheLastMixTookAndNeverBack) {
    SoundStream* s = open(quietWav(3.0));
    ASSERT_EQ(soundStreamSetTime(s, 1000), 1);
    ASSERT_EQ(soundStreamPlay(SOUND_FREE, s), 0);
    soundClockFollow(s, 10.0);
    SoundClockReading r;

    // before the output has taken anything the music stands at its start, however long that takes
    ASSERT_EQ(soundClockReadAt(afterNs(soundClockNow(), 1.0), &r), 1);
    EXPECT_DOUBLE_EQ(r.heard, 11.0);
    EXPECT_DOUBLE_EQ(r.counted, 11.0);

    TimedMix m = mixOnce(4410);  // 0.1 s
    double mixSeconds = (double)(m.after - m.before) * 1e-9;
    ASSERT_EQ(soundClockReadAt(m.after, &r), 1);
    EXPECT_NEAR(r.counted, 11.1, 1e-9) << "the end of what the mix took";
    EXPECT_GE(r.heard, 11.0);
    EXPECT_LE(r.heard, 11.0 + mixSeconds + 1e-9) << "heard moves with the clock from the mix's start";
    if (mixSeconds < 0.02) {
        ASSERT_EQ(soundClockReadAt(afterNs(m.after, 0.03), &r), 1);
        EXPECT_NEAR(r.heard, 11.03, mixSeconds + 1e-6);
    }
    // a device that is late takes nothing new: the music stands at the end of the last buffer
    ASSERT_EQ(soundClockReadAt(afterNs(m.after, 5.0), &r), 1);
    EXPECT_NEAR(r.heard, 11.1, 1e-9);

    // the next mix starts where the last one ended, so a reading never goes back across it
    double lastHeard = r.heard;
    m = mixOnce(4410);
    ASSERT_EQ(soundClockReadAt(m.after, &r), 1);
    EXPECT_GE(r.heard, lastHeard - 1e-9);
    EXPECT_NEAR(r.counted, 11.2, 1e-9);

    // paused, the output takes nothing and the music stands
    soundPauseAll();
    m = mixOnce(4410);
    ASSERT_EQ(soundClockReadAt(afterNs(m.after, 1.0), &r), 1);
    EXPECT_NEAR(r.heard, 11.2, 1e-9);
    EXPECT_NEAR(r.counted, 11.2, 1e-9);
    soundResumeAll();

    // the user's offset holds the picture back behind the music by that many milliseconds
    config.sound_offset = 40.0f;
    ASSERT_EQ(soundClockReadAt(afterNs(m.after, 1.0), &r), 1);
    EXPECT_NEAR(r.counted, 11.16, 1e-6);
    config.sound_offset = -25.0f;
    ASSERT_EQ(soundClockReadAt(afterNs(m.after, 1.0), &r), 1);
    EXPECT_NEAR(r.counted, 11.225, 1e-6);
    config.sound_offset = 0.0f;

    // a stopped stream keeps no time
    soundStreamStop(s);
    EXPECT_EQ(soundClockRead(&r), 0);
}

TEST_F(SoundLayer, MusicClockLetsGoOfAFinishedStreamAndOfAClosedOutput) {
    SoundClockReading r;
    EXPECT_EQ(soundClockRead(&r), 0) << "nothing followed yet";
    SoundStream* s = open(quietWav(1.0));
    ASSERT_EQ(soundStreamSetTime(s, 950), 1);
    ASSERT_EQ(soundStreamPlay(SOUND_FREE, s), 0);
    soundClockFollow(s, 0.0);
    EXPECT_EQ(soundClockRead(&r), 1);
    mixOnce(4410);  // runs past the end: the channel is freed
    EXPECT_EQ(soundClockRead(&r), 0);

    ASSERT_EQ(soundStreamPlay(SOUND_FREE, s), 0);
    soundClockFollow(s, 0.0);
    soundClose();
    EXPECT_EQ(soundClockRead(&r), 0);
    soundInitOffline();
    ASSERT_EQ(soundStreamPlay(SOUND_FREE, s), 0);
    EXPECT_EQ(soundClockRead(&r), 0) << "a new output follows nothing until told";
}

// The clock step of a real-time run takes demo time to the music heard, stands rather than go
// back when the picture is ahead, and goes back to the system timer once the music stops.
TEST_F(SoundLayer, RealTimeClockStepFollowsTheMusicWhileItPlays) {
    SDL_Init(SDL_INIT_NOPARACHUTE);
    config.record = 0;
    demoClock = {};
    SoundStream* s = open(quietWav(3.0));
    ASSERT_EQ(soundStreamPlay(SOUND_FREE, s), 0);
    soundClockFollow(s, 5.0);
    demoClock.demoTime = 5.0f;
    startClock();
    mixOnce(4410);
    advanceClock();
    EXPECT_EQ(timelineMusicKeepsTime, 1);
    EXPECT_GE(demoClock.demoTime, 5.0f);
    EXPECT_LE(demoClock.demoTime, 5.1f + 1e-5f);
    EXPECT_NEAR(demoClock.frameTime, demoClock.demoTime - 5.0f, 1e-6f);

    demoClock.demoTime = 6.0f;
    advanceClock();
    EXPECT_EQ(demoClock.demoTime, 6.0f) << "the picture ahead of the music waits for it";
    EXPECT_EQ(demoClock.frameTime, 0.0f);

    // a stall of the frame loop alone: the music went on, and the picture catches up with it
    demoClock.demoTime = 5.0f;
    for (int i = 0; i < 10; i++) mixOnce(4410);
    advanceClock();
    EXPECT_GE(demoClock.demoTime, 6.0f) << "the last mix began a second further on";
    EXPECT_LE(demoClock.demoTime, 6.1f + 1e-5f);

    soundStreamStop(s);
    advanceClock();
    EXPECT_EQ(timelineMusicKeepsTime, 0) << "without music the system timer keeps the time";
    EXPECT_GE(demoClock.demoTime, 6.0f);

    // recording keeps its fixed step even while music plays
    ASSERT_EQ(soundStreamPlay(SOUND_FREE, s), 0);
    soundClockFollow(s, 0.0);
    mixOnce(4410);
    config.record = 1;
    config.record_fps = 25.0f;
    float before = demoClock.demoTime;
    advanceClock();
    EXPECT_NEAR(demoClock.demoTime - before, 0.04f, 1e-5f);
}

// The CPU figure is the mixer's own time over the duration it produced: checked against the
// time the test itself measured around the mixing.
TEST_F(SoundLayer, CpuFigureIsTheShareOfTheOutputTimeSpentMixing) {
    soundUpdate();
    EXPECT_EQ(soundCpuUsage(), 0.0f);
    std::string ogg = encode(dir, makeWav(clickSignal(44100, 3.0, 1.0), 44100, 2, WAV_S16), "oggenc", "cpu.ogg");
    SoundStream* s = open(ogg);
    ASSERT_EQ(soundStreamPlay(SOUND_FREE, s), 0);
    EXPECT_EQ(soundChannelsPlaying(), 1);
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    mixFrames(SOUND_MIX_RATE * 2);
    clock_gettime(CLOCK_MONOTONIC, &end);
    double measured = (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) * 1e-9;
    double measuredPercent = 100.0 * measured / 2.0;
    soundUpdate();
    EXPECT_GT(soundCpuUsage(), 0.0f);
    EXPECT_LE(soundCpuUsage(), measuredPercent * 1.01 + 0.001);
    EXPECT_GE(soundCpuUsage(), measuredPercent * 0.5);
    // the figure holds until enough new output has been mixed
    float figure = soundCpuUsage();
    mixFrames(100);
    soundUpdate();
    EXPECT_EQ(soundCpuUsage(), figure);
}

TEST(SoundErrors, TextsOfEveryCode) {
    const char* const texts[] = {
        "No errors",
        "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first.",
        "This command failed because FSOUND_Init was not called",
        "Error initializing output device.",
        "The output device is already in use and cannot be reused.",
        "Playing the sound failed.",
        "Soundcard does not support the features needed for this soundsystem (16bit stereo output)",
        "Error setting cooperative level for hardware.",
        "Error creating hardware sound buffer.",
        "File not found",
        "Unknown file format",
        "Error loading file",
        "Not enough memory ",
        "The version number of this file format is not supported",
        "An invalid parameter was passed to this function",
        "Tried to use an EAX command on a non EAX enabled channel or output.",
        "Failed to allocate a new channel",
        "Recording not supported on this device",
        "Required Mediaplayer codec is not installed",
    };
    for (int code = 0; code <= 18; code++) EXPECT_STREQ(fmodErrorText(code), texts[code]) << code;
    for (int code : {-3, -1, 19, 1000}) EXPECT_STREQ(fmodErrorText(code), "Unknown error") << code;
}

TEST(SoundErrors, UninitialisedLayerPlaysNothingAndReportsNothing) {
    EXPECT_EQ(soundStreamOpen("RIFF", 4), nullptr);
    EXPECT_EQ(soundGetError(), SOUND_ERR_UNINITIALIZED);
    EXPECT_EQ(soundChannelsPlaying(), 0);
    EXPECT_EQ(soundCpuUsage(), 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Initialisation

TEST(SoundInit, LinkedLibrariesAreRecentEnough) {
    int count = 0;
    const SoundLibraryVersion* libraries = soundLinkedLibraries(&count);
    ASSERT_EQ(count, 4);
    for (int i = 0; i < count; i++) EXPECT_GE(libraries[i].linked, libraries[i].oldest) << libraries[i].name;
    soundCheckVersion(libraries, count);  // returns
}

TEST(SoundInitDeathTest, TooOldALibraryIsTheWrongVersionError) {
    const SoundLibraryVersion libraries[] = {{"SDL", 10215, 10214}, {"libvorbis", 10207, 10300}};
    EXPECT_EXIT(soundCheckVersion(libraries, 2), ::testing::ExitedWithCode(1),
                "libvorbis 1.2.7 is older than 1.3.0\nError: Wrong FMOD version\nIt should be 3\\.75\n");
}

TEST(SoundInitDeathTest, NoAudioDeviceIsTheOutputDeviceError) {
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
            soundInit();
        },
        ::testing::ExitedWithCode(1),
        "Error: Cannot open the sound device: .+\\. With 'sound 0' in a script the demo plays without music\n");
}

TEST(SoundInitDeathTest, SecondInitialisationIsRefused) {
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            soundInit();
            soundInit();
        },
        ::testing::ExitedWithCode(1), "Error: FMod: Cannot call this command after FSOUND_Init\\.  Call FSOUND_Close first\\.");
}

// ---------------------------------------------------------------------------------------------
// The `sound` section

class SoundSection : public ::testing::Test {
protected:
    TempDir dir;
    Section* section = nullptr;

    void SetUp() override {
        setKernelDefaults();
        config.sound = 1;
        allSections = nullptr;
        readyQueue = activeList = nullptr;
        playState = 0;
    }
    void TearDown() override {
        soundClose();
        currentSection = nullptr;
    }
    Section* make(const std::vector<const char*>& strings, float start = 0.0f, float end = 10.0f) {
        section = sectionCreate(SECTION_SOUND);
        section->startTime = start;
        section->endTime = end;
        section->duration = end - start;
        section->stringCount = (int)strings.size();
        for (size_t i = 0; i < strings.size(); i++) section->strings[i] = strdup(strings[i]);
        return section;
    }
    void run(SectionHandler SectionType::*slot) {
        sectionRun(section, slot);
    }
};

TEST_F(SoundSection, WithSoundOffNothingLoadsStartsOrStops) {
    config.sound = 0;
    make({});
    run(&SectionType::load);
    run(&SectionType::init);
    run(&SectionType::end);
    EXPECT_EQ(section->vars, nullptr);
    EXPECT_EQ(soundChannelsPlaying(), 0);
    EXPECT_EQ(soundCpuUsage(), 0.0f);
}

TEST_F(SoundSection, LoadsThroughArchivesAndStartsAtItsRunTime) {
    writeZip(dir, "data.dat", "music/click.wav", makeWav(clickSignal(44100, 2.0, 1.0), 44100, 2, WAV_S16));
    ScopedChdir inside(dir.path);
    soundInitOffline();
    make({"data/music/click.wav"});
    run(&SectionType::load);
    ASSERT_NE(section->vars, nullptr);
    section->runTime = 0.9f;
    run(&SectionType::init);
    EXPECT_EQ(soundChannelsPlaying(), 1);
    EXPECT_NEAR(frameToMs(loudestFrame(mixFrames(SOUND_MIX_RATE / 5))), 100.0, 1.0);
    run(&SectionType::end);
    EXPECT_EQ(soundChannelsPlaying(), 0);
    // while playback is held the section starts nothing
    playState = PLAY_PAUSED;
    run(&SectionType::init);
    EXPECT_EQ(soundChannelsPlaying(), 0);
}

TEST_F(SoundSection, LoadFailuresNameTheSection) {
    dir.write("notes.txt", "not music\n");
    ScopedChdir inside(dir.path);
    struct Case {
        std::vector<const char*> strings;
        const char* message;
    };
    const Case cases[] = {
        {{}, "1 string needed"},
        {{"a.ogg", "b.ogg"}, "1 string needed"},
        {{"missing.ogg"}, "file 'missing.ogg' not found"},
        {{"notes.txt"}, "FMod: Unknown file format"},
    };
    for (const Case& c : cases) {
        make(c.strings);
        EXPECT_EXIT(
            {
                soundInitOffline();
                run(&SectionType::load);
            },
            ::testing::ExitedWithCode(1), std::string("Error: sound \\(0, 0\\.000000 -> 10\\.000000\\): ") + c.message);
    }
}

// ---------------------------------------------------------------------------------------------
// The timeline and the music, through the dummy driver in real time

void noBegin(int) {}
void noStep() {}

// The position read is the mixer's, which runs ahead of the ear by the output's buffers: the
// dummy driver fills two or three 23 ms buffers at once when it starts and one per 23 ms after.
// A loaded machine makes its thread late, so the bounds leave room either way.
const int START_SLACK_MS = 150;
const double SYNC_SLACK_MS = 120.0;

class SoundTimeline : public SoundSection {
protected:
    TimelineFrameSteps savedSteps;

    void SetUp() override {
        SoundSection::SetUp();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        SDL_Init(SDL_INIT_NOPARACHUTE);
        savedSteps = timelineFrameSteps;
        timelineFrameSteps = {noBegin, noStep, noStep, noStep};
        demoClock = {};
        engine.quitRequested = 0;
    }
    void TearDown() override {
        timelineFrameSteps = savedSteps;
        SoundSection::TearDown();
    }
    // Frames in real time for about `seconds`.
    void playFor(double seconds) {
        Uint32 until = SDL_GetTicks() + (Uint32)(seconds * 1000);
        while (SDL_GetTicks() < until) {
            stepFrame();
            SDL_Delay(5);
        }
    }
    // The position of the section's stream, found on its channel while it plays.
    int streamMs() {
        if (!stream) stream = soundChannelStream(0);
        return stream ? soundStreamGetTime(stream) : -1;
    }
    SoundStream* stream = nullptr;
};

TEST_F(SoundTimeline, MusicFollowsDemoStartPauseResumeAndRestart) {
    // a 200 s file of quiet 8 kHz noise, so that the position runs through resampling
    std::vector<float> noise(8000 * 200);
    for (size_t i = 0; i < noise.size(); i++) noise[i] = (float)((i * 7919) % 200) / 2000.0f;
    dir.write("music.wav", makeWav(noise, 8000, 1, WAV_U8));
    ScopedChdir inside(dir.path);
    config.demo_start = 30.0f;
    config.demo_end = 0.0f;
    soundInit();
    make({"music.wav"}, 0.0f, 180.0f);
    run(&SectionType::load);
    resetClock();
    requeueSections();
    startClock();

    stepFrame();
    EXPECT_EQ(soundChannelsPlaying(), 1);
    EXPECT_GE(streamMs(), 30000);
    EXPECT_LT(streamMs(), 30000 + START_SLACK_MS);
    playFor(0.5);
    EXPECT_NEAR(streamMs(), demoClock.demoTime * 1000.0, SYNC_SLACK_MS);

    // fast-forward: silent while the key is held, then the music picks up at the new time
    startFastForward();
    playFor(0.4);
    EXPECT_EQ(soundChannelsPlaying(), 0);
    EXPECT_GT(demoClock.demoTime, 33.0f);
    float forwardedTo = demoClock.demoTime;
    resumePlayback();
    stepFrame();
    EXPECT_EQ(soundChannelsPlaying(), 1);
    EXPECT_GE(streamMs(), (int)(forwardedTo * 1000.0f));
    EXPECT_LT(streamMs(), (int)(forwardedTo * 1000.0f) + START_SLACK_MS);

    // move to 50 s, pause there for a second of real time, resume
    demoClock.demoTime = 50.0f;
    requeueSections();
    stepFrame();
    pausePlayback();
    float pausedAt = demoClock.demoTime;
    playFor(1.0);
    EXPECT_EQ(demoClock.demoTime, pausedAt);
    EXPECT_EQ(soundChannelsPlaying(), 0);
    resumePlayback();
    stepFrame();
    EXPECT_EQ(soundChannelsPlaying(), 1);
    EXPECT_GE(streamMs(), (int)(pausedAt * 1000.0f));
    EXPECT_LT(streamMs(), (int)(pausedAt * 1000.0f) + START_SLACK_MS);
    playFor(0.3);
    EXPECT_NEAR(streamMs(), demoClock.demoTime * 1000.0, SYNC_SLACK_MS);

    // a restart closes and reopens the output and plays the same stream from demo_start
    restartDemo();
    stepFrame();
    EXPECT_EQ(soundChannelsPlaying(), 1);
    EXPECT_GE(streamMs(), 30000);
    EXPECT_LT(streamMs(), 30000 + START_SLACK_MS);
    playFor(0.3);
    EXPECT_NEAR(streamMs(), demoClock.demoTime * 1000.0, SYNC_SLACK_MS);
    EXPECT_GT(soundCpuUsage(), 0.0f);
}

}  // namespace
