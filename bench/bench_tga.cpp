// The TGA writer against stb_image_write's on the same pixels, and the cost of recording a frame
// against its bare parts. Pictures, all 640 x 480 (the default window):
// - typical: a letterboxed frame, black bands above and below, a sky gradient (each row one
//   colour) with a flat title block in it, and ground of a small random texture magnified with
//   linear filtering (neighbouring pixels nearly always differ);
// - noise: every pixel random, the worst case for run-length encoding.
// Printed at the end: processor-time ratios (ours / stb's, below 1 means ours is faster), best
// of five repetitions since wall time on a busy machine mostly measures the other programs, and
// the file sizes. The aims: run-length writing at most a third of stb's time on the typical
// frame with a file no larger, and a recorded frame (read back and write) at most 1.2 times a bare
// glReadPixels plus one plain write of the same pixels. The recording part needs an X display
// (DISPLAY); without one it is skipped.
// With ORVANEL_BENCH_FRAMES naming a directory of frames the engine recorded uncompressed
// (video/00000000.tga ...), the run-length file sizes of those frames are compared as well.
#include <GL/gl.h>
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "core/config.h"
#include "kernel/timeline.h"
#include "platform/capture.h"
#include "platform/video.h"

namespace {

const int WIDTH = 640;
const int HEIGHT = 480;

typedef std::vector<unsigned char> Pixels;

uint32_t benchRandom(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

// Rows top first here; flipped to OpenGL's bottom-first order at the end.
Pixels typicalFrame() {
    Pixels top((size_t)WIDTH * HEIGHT * 3, 0);
    const int band = 60, ground = 260;
    uint32_t seed = 7;
    unsigned char texture[32][64][3];
    for (auto& row : texture)
        for (auto& texel : row)
            for (unsigned char& c : texel) c = (unsigned char)benchRandom(&seed);
    for (int y = band; y < HEIGHT - band; y++)
        for (int x = 0; x < WIDTH; x++) {
            unsigned char* p = &top[((size_t)y * WIDTH + x) * 3];
            if (y < ground) {
                bool title = x >= 220 && x < 420 && y >= 100 && y < 160;
                p[0] = title ? 250 : (unsigned char)(40 + y / 4);
                p[1] = title ? 240 : (unsigned char)(80 + y / 3);
                p[2] = title ? 200 : (unsigned char)(160 + y / 5);
                continue;
            }
            // bilinear magnification by 10 of the random texture
            float u = x / 10.0f, v = (y - ground) / 10.0f;
            int u0 = (int)u % 64, v0 = (int)v % 32, u1 = (u0 + 1) % 64, v1 = (v0 + 1) % 32;
            float fu = u - (int)u, fv = v - (int)v;
            for (int c = 0; c < 3; c++) {
                float a = texture[v0][u0][c] * (1 - fu) + texture[v0][u1][c] * fu;
                float b = texture[v1][u0][c] * (1 - fu) + texture[v1][u1][c] * fu;
                p[c] = (unsigned char)(a * (1 - fv) + b * fv);
            }
        }
    Pixels bottom(top.size());
    for (int y = 0; y < HEIGHT; y++)
        memcpy(&bottom[(size_t)y * WIDTH * 3], &top[(size_t)(HEIGHT - 1 - y) * WIDTH * 3], (size_t)WIDTH * 3);
    return bottom;
}

Pixels noiseFrame() {
    Pixels pixels((size_t)WIDTH * HEIGHT * 3);
    uint32_t seed = 11;
    for (unsigned char& c : pixels) c = (unsigned char)benchRandom(&seed);
    return pixels;
}

const Pixels& picture(int kind) {
    static const Pixels typical = typicalFrame();
    static const Pixels noise = noiseFrame();
    return kind == 0 ? typical : noise;
}

const char* const pictureNames[] = {"typical", "noise"};

long fileSize(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 ? (long)status.st_size : -1;
}

// Bytes of the file each writer made: "ours" or "stb", the picture, the compression flag.
std::map<std::string, long> fileSizes;

std::string sizeKey(const char* writer, int kind, int compress) {
    return std::string(writer) + "/" + std::to_string(kind) + "/" + std::to_string(compress);
}

// ---------------------------------------------------------------------------------------------
// Writers

void BM_WriteTga(benchmark::State& state) {
    const int kind = (int)state.range(0), compress = (int)state.range(1);
    Pixels pixels = picture(kind);  // the plain writer swaps red and blue in place
    const char* path = compress ? "ours_rle.tga" : "ours_plain.tga";
    for (auto _ : state)
        if (!writeTga(path, pixels.data(), WIDTH, HEIGHT, compress)) state.SkipWithError("writeTga failed");
    fileSizes[sizeKey("ours", kind, compress)] = fileSize(path);
}

// stb takes rows top first unless told to flip; flipped, it writes the same rows in the same
// order as ours, so the files hold the same picture.
void BM_StbWriteTga(benchmark::State& state) {
    const int kind = (int)state.range(0), compress = (int)state.range(1);
    const Pixels& pixels = picture(kind);
    const char* path = compress ? "stb_rle.tga" : "stb_plain.tga";
    stbi_flip_vertically_on_write(1);
    stbi_write_tga_with_rle = compress;
    for (auto _ : state)
        if (!stbi_write_tga(path, WIDTH, HEIGHT, 3, pixels.data())) state.SkipWithError("stbi_write_tga failed");
    fileSizes[sizeKey("stb", kind, compress)] = fileSize(path);
}

// The encoders alone, without a file: ours into a buffer, stb's into a callback that drops the bytes.
void BM_EncodeRle(benchmark::State& state) {
    const Pixels& pixels = picture((int)state.range(0));
    std::vector<unsigned char> out(pixels.size() / 3 * 4 + 4);
    for (auto _ : state) benchmark::DoNotOptimize(tgaEncodeRle(pixels.data(), pixels.size() / 3, out.data()));
}

void benchDropBytes(void* context, void* data, int size) {
    (void)data;
    *(long*)context += size;
}

void BM_StbEncodeRle(benchmark::State& state) {
    const Pixels& pixels = picture((int)state.range(0));
    stbi_flip_vertically_on_write(1);
    stbi_write_tga_with_rle = 1;
    long bytes = 0;
    for (auto _ : state) stbi_write_tga_to_func(benchDropBytes, &bytes, WIDTH, HEIGHT, 3, pixels.data());
    benchmark::DoNotOptimize(bytes);
}

BENCHMARK(BM_EncodeRle)->Arg(0)->Arg(1)->ArgName("noise")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbEncodeRle)->Arg(0)->Arg(1)->ArgName("noise")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTga)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"noise", "rle"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbWriteTga)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"noise", "rle"})->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Recording, with a real window

bool windowOpen = false;

// A window of the default size showing the typical frame, drawn once.
bool benchOpenWindow() {
    if (windowOpen) return true;
    if (!getenv("DISPLAY")) return false;
    setKernelDefaults();
    setVideoDefaults();
    config.gl_width = WIDTH;
    config.gl_height = HEIGHT;
    config.gl_panoramic = 0;
    initVideo();
    const Pixels& frame = picture(0);
    glViewport(0, 0, WIDTH, HEIGHT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glRasterPos2f(-1.0f, -1.0f);
    glDrawPixels(WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
    glFinish();
    windowOpen = true;
    return true;
}

double cpuMilliseconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec * 1e-6;
}

// The bare parts of a recorded frame: glReadPixels of the window as OpenGL gives red, green,
// blue, and one write of those bytes as they came.
void benchReadAndWrite(unsigned char* pixels, int write) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    if (!write) return;
    FILE* file = fopen("bare.raw", "wb");
    if (file) {
        fwrite(pixels, 1, (size_t)WIDTH * HEIGHT * 3, file);
        fclose(file);
    }
}

// recordFrame as the timeline calls it (read back the window and write video/%08d.tga), plain and
// run-length, against its bare parts. The four are timed in turn within each iteration, so that
// all meet the same load on the machine; the counters are milliseconds of processor time each.
void BM_RecordingCost(benchmark::State& state) {
    if (!benchOpenWindow()) {
        state.SkipWithError("no X display");
        return;
    }
    Pixels pixels((size_t)WIDTH * HEIGHT * 3);
    double spent[4] = {};  // bare read and write, recordFrame plain, recordFrame run-length, read alone
    demoClock.frameCount = 0;
    for (auto _ : state) {
        double t0 = cpuMilliseconds();
        benchReadAndWrite(pixels.data(), 1);
        double t1 = cpuMilliseconds();
        config.compress_tga = 0;
        recordFrame();
        double t2 = cpuMilliseconds();
        config.compress_tga = 1;
        recordFrame();
        double t3 = cpuMilliseconds();
        benchReadAndWrite(pixels.data(), 0);
        double t4 = cpuMilliseconds();
        spent[0] += t1 - t0;
        spent[1] += t2 - t1;
        spent[2] += t3 - t2;
        spent[3] += t4 - t3;
    }
    const double n = (double)state.iterations();
    state.counters["bare_ms"] = spent[0] / n;
    state.counters["plain_ms"] = spent[1] / n;
    state.counters["rle_ms"] = spent[2] / n;
    state.counters["read_ms"] = spent[3] / n;
    state.counters["plain_ratio"] = spent[1] / spent[0];
    state.counters["rle_ratio"] = spent[2] / spent[0];
    fileSizes[sizeKey("record", 0, 1)] = fileSize("video/00000000.tga");
}

BENCHMARK(BM_RecordingCost)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---------------------------------------------------------------------------------------------
// Ratios

// Keeps the least processor time per iteration of every benchmark over its repetitions, for the
// ratios printed at the end: on a busy machine the wall time mostly measures the other programs.
class TimeKeeper : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> times;  // milliseconds
    std::map<std::string, std::vector<double>> counters;  // each counter's value in each repetition
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            double cpu = run.GetAdjustedCPUTime();
            auto known = times.find(run.benchmark_name());
            if (known == times.end() || cpu < known->second) times[run.benchmark_name()] = cpu;
            for (const auto& counter : run.counters) counters[counter.first].push_back(counter.second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void printRatio(const TimeKeeper& keeper, const char* text, const std::string& ours, const std::string& theirs) {
    auto a = keeper.times.find(ours), b = keeper.times.find(theirs);
    if (a == keeper.times.end() || b == keeper.times.end()) return;
    printf("  %-58s %6.2f  (%.3f ms / %.3f ms)\n", text, a->second / b->second, a->second, b->second);
}

void printSizes(const char* text, const std::string& ours, const std::string& theirs) {
    auto a = fileSizes.find(ours), b = fileSizes.find(theirs);
    if (a == fileSizes.end() || b == fileSizes.end()) return;
    printf("  %-58s %ld / %ld bytes = %.4f\n", text, a->second, b->second, (double)a->second / (double)b->second);
}

// Sizes of run-length files of real recorded frames (plain TGA files of the engine, type 2, 24
// bits, bottom row first), ours against stb's, over every frame of the directory.
void printRecordedFrameSizes(const char* directory) {
    long ours = 0, theirs = 0, oursLarger = 0, frames = 0;
    for (int n = 0;; n++) {
        char path[4096];
        snprintf(path, sizeof path, "%s/%08d.tga", directory, n);
        FILE* file = fopen(path, "rb");
        if (!file) break;
        unsigned char header[18];
        Pixels pixels;
        int width = 0, height = 0;
        if (fread(header, 1, 18, file) == 18 && header[2] == 2 && header[16] == 24 && header[17] == 0) {
            width = header[12] | header[13] << 8;
            height = header[14] | header[15] << 8;
            pixels.resize((size_t)width * height * 3);
            if (fread(pixels.data(), 1, pixels.size(), file) != pixels.size()) width = 0;
        }
        fclose(file);
        if (width <= 0 || height <= 0) {
            printf("  %s: not a plain 24-bit TGA of the engine, skipped\n", path);
            continue;
        }
        for (size_t i = 0; i < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);  // to red, green, blue
        std::vector<unsigned char> out(pixels.size() / 3 * 4 + 4);
        long a = 18 + (long)tgaEncodeRle(pixels.data(), pixels.size() / 3, out.data());
        long b = 0;
        stbi_flip_vertically_on_write(1);
        stbi_write_tga_with_rle = 1;
        stbi_write_tga_to_func(benchDropBytes, &b, width, height, 3, pixels.data());
        ours += a;
        theirs += b;
        oursLarger += a > b;
        frames++;
    }
    if (frames == 0) return;
    printf("\nRun-length files of %ld recorded frames in %s:\n", frames, directory);
    printf("  ours / stb's, all frames: %ld / %ld bytes = %.4f; ours larger in %ld of the frames\n", ours, theirs,
           (double)ours / (double)theirs, oursLarger);
}

}  // namespace

int main(int argc, char** argv) {
    // a frames directory named relative to where the bench was started
    const char* framesSetting = getenv("ORVANEL_BENCH_FRAMES");
    std::string frames = framesSetting && *framesSetting ? framesSetting : "";
    if (!frames.empty() && frames[0] != '/') {
        char here[4096];
        if (getcwd(here, sizeof here)) frames = std::string(here) + "/" + frames;
    }
    // the files go to a scratch directory of their own
    char scratch[] = "/tmp/orvanel-bench-tga-XXXXXX";
    if (!mkdtemp(scratch) || chdir(scratch) != 0) return 1;
    // five repetitions unless asked otherwise; the ratios take the best of them
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    bool repeated = false;
    for (char* arg : args) repeated = repeated || strncmp(arg, "--benchmark_repetitions", 23) == 0;
    if (!repeated) args.insert(args.begin() + 1, repetitions);
    int count = (int)args.size();
    benchmark::Initialize(&count, args.data());
    picture(0);  // made before any timing
    TimeKeeper keeper;
    benchmark::RunSpecifiedBenchmarks(&keeper);
    benchmark::Shutdown();

    printf("\nProcessor time ratios, best of the repetitions, ours / theirs (below 1: ours is faster):\n");
    for (int kind = 0; kind < 2; kind++)
        for (int rle = 0; rle < 2; rle++) {
            std::string args = "/noise:" + std::to_string(kind) + "/rle:" + std::to_string(rle);
            std::string text = std::string(pictureNames[kind]) + (rle ? ", run-length file" : ", plain file");
            printRatio(keeper, text.c_str(), "BM_WriteTga" + args, "BM_StbWriteTga" + args);
        }
    for (int kind = 0; kind < 2; kind++) {
        std::string args = "/noise:" + std::to_string(kind);
        std::string text = std::string(pictureNames[kind]) + ", run-length encoding alone";
        printRatio(keeper, text.c_str(), "BM_EncodeRle" + args, "BM_StbEncodeRle" + args);
    }
    printf("\nFile sizes, ours / stb's:\n");
    for (int kind = 0; kind < 2; kind++)
        for (int rle = 0; rle < 2; rle++) {
            std::string text = std::string(pictureNames[kind]) + (rle ? ", run-length" : ", plain");
            printSizes(text.c_str(), sizeKey("ours", kind, rle), sizeKey("stb", kind, rle));
        }
    if (windowOpen && keeper.counters.count("plain_ratio")) {
        auto median = [&keeper](const char* name) {
            std::vector<double> values = keeper.counters[name];
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        printf("\nRecording a %d x %d frame, median of the repetitions (processor time, timed in turn):\n", WIDTH,
               HEIGHT);
        printf("  glReadPixels + one plain write of the pixels   %.3f ms\n", median("bare_ms"));
        printf("  glReadPixels alone                             %.3f ms\n", median("read_ms"));
        printf("  recordFrame plain                              %.3f ms, ratio to the bare parts %.2f\n",
               median("plain_ms"), median("plain_ratio"));
        printf("  recordFrame run-length                         %.3f ms, ratio to the bare parts %.2f\n",
               median("rle_ms"), median("rle_ratio"));
        printf("  run-length frame file: %ld bytes (plain %d)\n", fileSizes[sizeKey("record", 0, 1)],
               18 + WIDTH * HEIGHT * 3);
    }
    if (!frames.empty()) printRecordedFrameSizes(frames.c_str());
    if (chdir("/") == 0) {
        std::string command = std::string("rm -rf '") + scratch + "'";
        if (system(command.c_str()) != 0) return 1;
    }
    return 0;
}
