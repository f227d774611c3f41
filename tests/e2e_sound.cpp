// The engine with music: a sound section plays through the dummy driver from start-up to exit,
// and a bad music file stops the engine with the section named.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"
#include "test_support.h"

namespace {

// Two seconds of 8 kHz, 8-bit mono WAV: a slow ramp, so that the file is not silence.
std::string smallWav() {
    const int frames = 16000;
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += (char)((v >> (8 * i)) & 0xFF);
        return s;
    };
    std::string data;
    for (int i = 0; i < frames; i++) data += (char)(96 + i % 64);
    return "RIFF" + le(36 + frames, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) + le(8000, 4) +
           le(1, 2) + le(8, 2) + "data" + le(frames, 4) + data;
}

std::string soundScript(int sound, const std::string& strings) {
    return "sound " + std::to_string(sound) + "\nrecord 1\nrecord_fps 25\ndemo_end 0.5\ngl_width 64\ngl_height 48\n"
           "[sound]\nstart 0\nend 10\n" + strings;
}

TEST(SoundEngine, MusicPlaysThroughTheDemoAndTheEngineExitsCleanly) {
    TempDir dir;
    dir.write("music/song.wav", smallWav());
    RunResult run = runDemo(dir.path, soundScript(1, "string music/song.wav\n"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Warning"), std::string::npos) << run.err;
}

TEST(SoundEngine, LoadErrorsStopTheEngineNamingTheSection) {
    struct Case {
        int sound;
        const char* strings;
        int exitCode;
        const char* message;  // the end of standard error; empty when the run succeeds
    };
    const Case cases[] = {
        {1, "string notes.txt\n", 1, "Error: sound (0, 0.000000 -> 10.000000): FMod: Unknown file format (file './demo.kvs', line 7)\n"},
        {1, "string nowhere.ogg\n", 1, "Error: sound (0, 0.000000 -> 10.000000): file 'nowhere.ogg' not found (file './demo.kvs', line 7)\n"},
        {1, "", 1, "Error: sound (0, 0.000000 -> 10.000000): 1 string needed (file './demo.kvs', line 7)\n"},
        {0, "", 0, ""},  // with sound off the section needs no file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strings);
        TempDir dir;
        dir.write("notes.txt", "these are notes, not music\n");
        RunResult run = runDemo(dir.path, soundScript(c.sound, c.strings));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        std::string tail = run.err.size() >= strlen(c.message) ? run.err.substr(run.err.size() - strlen(c.message)) : "";
        EXPECT_EQ(tail, c.message) << run.err;
        if (!*c.message) {
            EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
        }
    }
}

}  // namespace
