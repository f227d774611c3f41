// Decoding and mixing one minute of music per format, as a share of real time: the counter
// "per_mille_of_real_time" is the processor time per minute of music in thousandths of a minute
// (10 means a minute takes 0.6 s; the aim is at most 20). Beside it, the bare decoder library
// doing the same decoding alone. The files are made at start: WAV and a module here, Ogg and MP3 by oggenc
// and lame from the WAV.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>
#include <math.h>
#include <mpg123.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sound.h"

namespace {

const int SECONDS = 60;
const int RATE = 44100;

enum Format { FORMAT_WAV, FORMAT_OGG, FORMAT_MP3, FORMAT_MODULE, FORMAT_COUNT };
const char* const formatNames[FORMAT_COUNT] = {"WAV", "Ogg", "MP3", "MOD"};

std::string files[FORMAT_COUNT];

void putLe(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out += (char)((value >> (8 * i)) & 0xFF);
}

// A minute of 16-bit stereo: chords that change every half second over a little noise.
std::string makeMusicWav() {
    std::string data;
    data.reserve((size_t)SECONDS * RATE * 4);
    uint32_t noise = 1;
    for (int i = 0; i < SECONDS * RATE; i++) {
        double t = (double)i / RATE;
        int step = i / (RATE / 2);
        double root = 110.0 * pow(2.0, (step * 5 % 12) / 12.0);
        double v = 0.2 * sin(2 * M_PI * root * t) + 0.15 * sin(2 * M_PI * root * 1.25 * t) +
                   0.1 * sin(2 * M_PI * root * 1.5 * t);
        noise = noise * 1664525u + 1013904223u;
        double n = ((noise >> 16) / 65536.0 - 0.5) * 0.05;
        putLe(data, (uint32_t)(int32_t)lrint((v + n) * 32767.0), 2);
        putLe(data, (uint32_t)(int32_t)lrint((v - n) * 32767.0), 2);
    }
    std::string wav = "RIFF";
    putLe(wav, (uint32_t)(36 + data.size()), 4);
    wav += "WAVEfmt ";
    putLe(wav, 16, 4);
    putLe(wav, 1, 2);
    putLe(wav, 2, 2);
    putLe(wav, RATE, 4);
    putLe(wav, RATE * 4, 4);
    putLe(wav, 4, 2);
    putLe(wav, 16, 2);
    wav += "data";
    putLe(wav, (uint32_t)data.size(), 4);
    return wav + data;
}

// An 8-channel module of a little over a minute: a looped waveform struck on every channel
// every other row, at speed 6 and 125 BPM (7.68 s per pattern, 8 orders).
std::string makeMusicModule() {
    const int channels = 8;
    std::string mod(20, '\0');
    memcpy(&mod[0], "bench", 5);
    std::string sample;
    for (int i = 0; i < 64; i++) sample += (char)(int8_t)lrint(100.0 * sin(2 * M_PI * i / 64.0));
    for (int i = 0; i < 31; i++) {
        std::string header(30, '\0');
        if (i == 0) {
            header[23] = (char)(sample.size() / 2);
            header[25] = 48;
            header[29] = (char)(sample.size() / 2);  // the whole sample loops
        }
        mod += header;
    }
    mod += (char)8;
    mod += (char)127;
    mod += std::string(128, '\0');
    mod += "8CHN";
    static const int periods[] = {428, 381, 339, 320, 285, 254, 226, 214};
    std::string pattern(64 * channels * 4, '\0');
    for (int row = 0; row < 64; row += 2) {
        for (int c = 0; c < channels; c++) {
            int period = periods[(row / 2 + c * 3) % 8];
            size_t cell = (size_t)(row * channels + c) * 4;
            pattern[cell] = (char)(period >> 8);
            pattern[cell + 1] = (char)(period & 0xFF);
            pattern[cell + 2] = 0x10;
        }
    }
    return mod + pattern + sample;
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void makeFiles() {
    char dir[] = "/tmp/orvanel-bench-XXXXXX";
    if (!mkdtemp(dir)) abort();
    std::string base = dir;
    files[FORMAT_WAV] = makeMusicWav();
    files[FORMAT_MODULE] = makeMusicModule();
    std::ofstream(base + "/music.wav", std::ios::binary) << files[FORMAT_WAV];
    std::string encode = "oggenc -Q -q 5 -o " + base + "/music.ogg " + base + "/music.wav && lame --quiet -b 192 " +
                         base + "/music.wav " + base + "/music.mp3";
    if (system(encode.c_str()) != 0) fprintf(stderr, "bench_sound: oggenc or lame failed\n");
    files[FORMAT_OGG] = readWhole(base + "/music.ogg");
    files[FORMAT_MP3] = readWhole(base + "/music.mp3");
    system(("rm -rf " + base).c_str());
}

double processSeconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double)now.tv_sec + now.tv_nsec * 1e-9;
}

// Processor time per iteration since `start`, over the minute each iteration decodes, times 1000.
double perMille(const benchmark::State& state, double start) {
    return (processSeconds() - start) / (double)state.iterations() / SECONDS * 1000.0;
}

// The layer: open the stream, play it on a channel and pull the mixed minute in device-sized
// pieces.
void BM_LayerDecodeAndMix(benchmark::State& state) {
    const std::string& file = files[state.range(0)];
    state.SetLabel(formatNames[state.range(0)]);
    std::vector<int16_t> out(1024 * 2);
    double start = processSeconds();
    for (auto _ : state) {
        SoundStream* stream = soundStreamOpen(file.data(), file.size());
        if (!stream) {
            state.SkipWithError(fmodErrorText(soundGetError()));
            break;
        }
        soundStreamPlay(SOUND_FREE, stream);
        for (int done = 0; done < SECONDS * RATE; done += 1024) soundMix(out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
        soundStreamClose(stream);
    }
    state.counters["per_mille_of_real_time"] = perMille(state, start);
}

// The bare libraries: the same decoding with nothing around it.
size_t bareOgg(const std::string& file) {
    FILE* in = fmemopen((void*)file.data(), file.size(), "rb");
    OggVorbis_File vf;
    if (ov_open(in, &vf, nullptr, 0) < 0) return 0;  // ov_clear closes the stream
    size_t total = 0;
    float** pcm;
    int link;
    long got;
    while ((got = ov_read_float(&vf, &pcm, 1024, &link)) > 0) total += (size_t)got;
    ov_clear(&vf);
    return total;
}

size_t bareMp3(const std::string& file) {
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_STEREO, 0);
    mpg123_format_none(h);
    mpg123_format(h, RATE, MPG123_STEREO, MPG123_ENC_FLOAT_32);
    mpg123_open_feed(h);
    mpg123_feed(h, (const unsigned char*)file.data(), file.size());
    std::vector<float> buffer(1024 * 2);
    size_t total = 0, done = 0;
    int result;
    while ((result = mpg123_read(h, buffer.data(), buffer.size() * sizeof(float), &done)) == MPG123_OK ||
           result == MPG123_NEW_FORMAT)
        total += done / 8;
    total += done / 8;
    mpg123_delete(h);
    return total;
}

size_t bareModule(const std::string& file) {
    openmpt_module* m = openmpt_module_create_from_memory2(file.data(), file.size(), openmpt_log_func_silent, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr, nullptr);
    std::vector<float> buffer(1024 * 2);
    size_t total = 0, got;
    while ((got = openmpt_module_read_interleaved_float_stereo(m, RATE, 1024, buffer.data())) > 0) total += got;
    openmpt_module_destroy(m);
    return total;
}

size_t bareWav(const std::string& file) {
    const int16_t* samples = (const int16_t*)(file.data() + 44);
    size_t count = (file.size() - 44) / 2;
    std::vector<float> buffer(1024 * 2);
    for (size_t at = 0; at < count; at += buffer.size()) {
        size_t n = std::min(buffer.size(), count - at);
        for (size_t i = 0; i < n; i++) buffer[i] = samples[at + i] * (1.0f / 32768.0f);
        benchmark::DoNotOptimize(buffer.data());
    }
    return count / 2;
}

void BM_BareDecoder(benchmark::State& state) {
    const std::string& file = files[state.range(0)];
    state.SetLabel(formatNames[state.range(0)]);
    size_t frames = 0;
    double start = processSeconds();
    for (auto _ : state) {
        switch (state.range(0)) {
        case FORMAT_WAV: frames = bareWav(file); break;
        case FORMAT_OGG: frames = bareOgg(file); break;
        case FORMAT_MP3: frames = bareMp3(file); break;
        default: frames = bareModule(file); break;
        }
        benchmark::DoNotOptimize(frames);
    }
    state.counters["seconds"] = (double)frames / RATE;
    state.counters["per_mille_of_real_time"] = perMille(state, start);
}

BENCHMARK(BM_LayerDecodeAndMix)->DenseRange(0, FORMAT_COUNT - 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareDecoder)->DenseRange(0, FORMAT_COUNT - 1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    makeFiles();
    soundInitOffline();
    benchmark::RunSpecifiedBenchmarks();
    soundClose();
    benchmark::Shutdown();
    return 0;
}
