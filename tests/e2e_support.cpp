// Runs the orvanel binary for the end-to-end tests and decodes the TGA files it records.
#include "e2e_support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "test_support.h"

// runOrvanel compares the input by content, not by address. Any input with exactly this text makes
// the named pipe instead of being fed to the engine.
const char* const INPUT_FROM_DRIVER = "(the driver's)";

// Wraps text in single quotes. Each quote inside becomes '\'' (close, escaped quote, reopen), so
// "it's" gives 'it'\''s'.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

// SDL may replace the first window it makes, so the search waits until the engine is past
// start-up, then takes the newest window of that name that still answers.
std::string windowDriver(const std::string& caption, const std::string& actions) {
    // Anchored with ^ and $, so the caption must match the whole window name, not just a part of
    // it.
    std::string name = shellQuote("^" + caption + "$");
    // Waits up to 60 seconds (600 × 0.1 s) for the last start-up line, then up to 60 seconds (300
    // × 0.2 s) for the window. If none is found, WIN stays empty and the actions still run.
    return "for i in $(seq 600); do grep -qF 'Config Dialog executed.' \"$ENGINE_ERR\" && break; sleep 0.1; done; "
           "WIN=; for i in $(seq 300); do "
           "for w in $(xdotool search --onlyvisible --name " + name + " 2>/dev/null | tac); do "
           "xdotool getwindowname \"$w\" >/dev/null 2>&1 && WIN=$w && break; done; "
           "[ -n \"$WIN\" ] && break; sleep 0.2; done; sleep 0.3; " + actions;
}

std::string waitForOutput(const std::string& text) {
    // The -- stops grep from taking text that starts with a dash as an option. The wait is at most
    // 600 × 0.1 s.
    return "for i in $(seq 600); do grep -qF -- " + shellQuote(text) + " \"$ENGINE_OUT\" && break; sleep 0.1; done; ";
}

RunResult runOrvanel(const std::string& dataDir, const std::vector<std::string>& switches, int timeoutSeconds,
                     const std::string& driver, const std::string& input) {
    // Static, so DISPLAY is checked once per test process, by the first run. A missing display is
    // reported once, not in every test.
    static bool displayChecked = false;
    if (!displayChecked) {
        const char* display = getenv("DISPLAY");
        EXPECT_TRUE(display && *display) << "end-to-end tests need an X display: run them through tools/dev/run-tests.sh";
        displayChecked = true;
    }
    // Holds the engine's out, err and in files. Both logs are read back before it goes out of
    // scope.
    TempDir logs;
    // timeout -k 5 sends KILL five seconds after the limit if the engine ignores the first signal.
    // The dummy SDL audio driver lets sound run with no sound card.
    std::string command = "cd " + shellQuote(dataDir) + " && SDL_AUDIODRIVER=dummy timeout -k 5 " +
                          std::to_string(timeoutSeconds) + " " + shellQuote(ORVANEL_BINARY);
    for (const std::string& s : switches) command += " " + shellQuote(s);
    // The data directory is passed as ".", after the switches, because the command has already
    // changed into it.
    command += " . > " + logs.file("out") + " 2> " + logs.file("err");
    if (input == INPUT_FROM_DRIVER) {
        // Opening a named pipe for reading blocks until a writer opens it, so the engine's start
        // waits for the driver to open $ENGINE_IN.
        EXPECT_EQ(mkfifo(logs.file("in").c_str(), 0600), 0);
        command += " < " + logs.file("in");
    } else if (!input.empty()) {
        // A temporary stream: it is flushed and closed at the end of the statement, before the
        // command runs.
        std::ofstream(logs.file("in"), std::ios::binary) << input;
        command += " < " + logs.file("in");
    }
    if (!driver.empty())
        command = "(" + command + ") & ENGINE=$!; (ENGINE_OUT=" + logs.file("out") + " ENGINE_ERR=" + logs.file("err") +
                  " ENGINE_IN=" + logs.file("in") + "; " + driver + ") >/dev/null 2>&1; wait $ENGINE";
    RunResult result;
    int status = runCommand(command);
    // timeout's own codes and signals mean the engine did not end by itself
    result.exitCode = (status == 124 || status == 137 || status >= 128) ? -1 : status;
    result.out = readFile(logs.file("out"));
    result.err = readFile(logs.file("err"));
    return result;
}

Picture readTgaPicture(const std::string& path) {
    Picture picture;
    std::string data = readFile(path);
    // 18 bytes is the size of the TGA header read below.
    if (data.size() < 18) {
        ADD_FAILURE() << path << ": not a TGA file";
        return picture;
    }
    const uint8_t* h = (const uint8_t*)data.data();
    // TGA header fields, little-endian: image type at byte 2, width at 12–13, height at 14–15,
    // bits per pixel at 16. For example, bytes 0x80 0x02 give a width of 640.
    int type = h[2];
    int width = h[12] | h[13] << 8;
    int height = h[14] | h[15] << 8;
    // Only true-colour types are accepted: 2 (raw) or 10 (run-length). There must be no image ID
    // and no colour map, so pixels start right at byte 18.
    if ((type != 2 && type != 10) || h[16] != 24 || h[0] != 0 || h[1] != 0) {
        ADD_FAILURE() << path << ": unexpected TGA header";
        return picture;
    }
    size_t count = (size_t)width * height;
    std::vector<uint8_t> bgr;
    bgr.reserve(count * 3);
    size_t at = 18;
    if (type == 2) {
        // All bytes after the header are taken. The size check below fails the test if there are
        // more or fewer than width × height × 3.
        bgr.assign(data.begin() + 18, data.end());
    } else {
        while (bgr.size() < count * 3 && at < data.size()) {
            int packet = (uint8_t)data[at++];
            // The low seven bits count pixels minus one. Packet 0x83 has the high bit set, so it
            // gives four copies of the next three bytes.
            int n = (packet & 0x7F) + 1;
            if (packet & 0x80) {
                // A run packet holds one pixel, so the position moves past only three bytes,
                // however many copies are made.
                for (int i = 0; i < n && at + 3 <= data.size(); i++) bgr.insert(bgr.end(), &data[at], &data[at] + 3);
                at += 3;
            } else {
                // A raw packet holds n distinct pixels. The position moves three bytes per pixel
                // copied.
                for (int i = 0; i < n && at + 3 <= data.size(); i++, at += 3)
                    bgr.insert(bgr.end(), &data[at], &data[at] + 3);
            }
        }
    }
    if (bgr.size() != count * 3) {
        ADD_FAILURE() << path << ": pixel data of " << bgr.size() << " bytes, expected " << count * 3;
        return picture;
    }
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(count * 3);
    for (int y = 0; y < height; y++) {
        // The image-descriptor byte is not read, so every picture is taken as stored from the
        // bottom row up.
        const uint8_t* row = &bgr[(size_t)(height - 1 - y) * width * 3];  // stored bottom row first
        for (int x = 0; x < width; x++) {
            uint8_t* out = &picture.rgb[((size_t)y * width + x) * 3];
            // TGA stores blue, green, red. The bytes are swapped into red, green, blue.
            out[0] = row[x * 3 + 2];
            out[1] = row[x * 3 + 1];
            out[2] = row[x * 3];
        }
    }
    return picture;
}

std::vector<std::string> recordedFrames(const std::string& dataDir) {
    std::vector<std::string> frames;
    std::string dir = dataDir + "/video";
    DIR* listing = opendir(dir.c_str());
    // A missing video folder gives an empty list, so a run that recorded nothing shows up as a
    // count of 0.
    if (!listing) return frames;
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tga") == 0) frames.push_back(dir + "/" + name);
    }
    closedir(listing);
    // Frame files have zero-padded numbers, such as 00000025.tga, so name order is frame order.
    std::sort(frames.begin(), frames.end());
    return frames;
}

std::string loadingSectionScript() {
    // The engine checks the two param lines together: 8 values then 9, which makes the 17 that a
    // loading section needs.
    return "[loading]\n"
           "start 1000\n"
           "end 1001\n"
           "param 1 1 1 1  0.2 0.1 0.8 0.15\n"
           "param 1 1 1 1  0.19 0.09 0.81 0.16  0.002\n"
           "string loading/back.tga\n"
           "string loading/front.tga\n";
}

void writeLoadingPictures(const std::string& dataDir) {
    // Two flat 4-by-4 pictures. The font is written too, because a demo does not start without it.
    writeTgaPicture(dataDir + "/loading/back.tga", 4, 4, [](int, int) { return Rgba{0, 0, 64, 255}; });
    writeTgaPicture(dataDir + "/loading/front.tga", 4, 4, [](int, int) { return Rgba{64, 0, 0, 255}; });
    writeFontPicture(dataDir);
}

// The cell number in three channels, on levels far apart and away from black, so that the lossy
// texture compression the driver may apply cannot turn one cell into another.
Rgba fontCellColour(int cell) {
    // Splits the cell number into its top three bits, middle three bits and low two bits. For
    // example, cell 37 (binary 00100101) gives (91, 91, 127).
    return Rgba{(uint8_t)(64 + (cell >> 5) * 27), (uint8_t)(64 + ((cell >> 2) & 7) * 27),
                (uint8_t)(64 + (cell & 3) * 63), 255};
}

static int fontLevel(int value, int base, int step, int top) {
    // Rounds to the nearest level by adding half a step, then clamps to 0..top. For example, value
    // 100 with base 64 and step 27 gives (36 + 13) / 27 = 1.
    int level = (value - base + step / 2) / step;
    return level < 0 ? 0 : level > top ? top : level;
}

int fontCellOfColour(const uint8_t* rgb) {
    // All three channels below 32 is taken as black. No cell colour goes below 64.
    if (rgb[0] < 32 && rgb[1] < 32 && rgb[2] < 32) return -1;
    // The inverse of fontCellColour: (91, 91, 127) gives 1<<5 | 1<<2 | 1 = 37.
    return fontLevel(rgb[0], 64, 27, 7) << 5 | fontLevel(rgb[1], 64, 27, 7) << 2 | fontLevel(rgb[2], 64, 63, 3);
}

void writeFontPicture(const std::string& dataDir, int size) {
    // A 16-by-16 grid of cells. With size 128, each cell is 8 pixels, and pixel (20, 9) falls in
    // cell 1 × 16 + 2 = 18.
    const int cellSize = size / 16;
    writeTgaPicture(dataDir + "/data/fonts/font.tga", size, size,
                    [cellSize](int x, int y) { return fontCellColour(y / cellSize * 16 + x / cellSize); });
}

std::string recordingScript(float demoEnd, float fps, int width, int height) {
    char text[200];
    // The format lists fps before demoEnd, which is why the arguments are in that order. %g prints
    // 0.1 rather than 0.100000.
    snprintf(text, sizeof text, "sound 0\nrecord 1\nrecord_fps %g\ndemo_end %g\ngl_width %d\ngl_height %d\n", fps,
             demoEnd, width, height);
    return text;
}

RunResult runDemo(const std::string& dataDir, const std::string& script, const std::vector<std::string>& switches,
                  const std::string& driver, const std::string& input) {
    writeLoadingPictures(dataDir);
    // The loading section goes after the caller's script, so the script's variable lines come
    // before any section header.
    std::ofstream(dataDir + "/demo.kvs", std::ios::binary) << script << loadingSectionScript();
    return runOrvanel(dataDir, switches, 120, driver, input);
}

std::vector<Picture> readRecordedFrames(const std::string& dataDir) {
    std::vector<Picture> pictures;
    for (const std::string& path : recordedFrames(dataDir)) pictures.push_back(readTgaPicture(path));
    return pictures;
}

std::string waitForFile(const std::string& path) {
    // At most 600 checks, 0.1 seconds apart.
    return "for i in $(seq 600); do [ -e " + shellQuote(path) + " ] && break; sleep 0.1; done; ";
}

std::string pressUntilFile(const std::string& key, const std::string& path) {
    // At most 200 presses, 0.3 seconds apart: about a minute.
    return "for i in $(seq 200); do [ -e " + shellQuote(path) + " ] && break; xdotool key --window $WIN " + key +
           "; sleep 0.3; done; ";
}

std::string sectionInFrame(const std::string& type, int frame, const std::string& body) {
    char span[80];
    // For example, frame 5 runs from 0.18 to 0.22. This window contains the frame time 0.20 and no
    // other multiple of 0.04.
    snprintf(span, sizeof span, "start %g\nend %g\n", frame * 0.04 - 0.02, frame * 0.04 + 0.02);
    return "[" + type + "]\n" + span + "layer 1\n" + body;
}

std::vector<Picture> recordOverPicture(const TempDir& dir, int size, const std::function<Rgba(int, int)>& pixel,
                                       const std::string& sections, int frames, const std::string& extra) {
    writeTgaPicture(dir.file("picture.tga"), size, size, pixel);
    // demo_end falls half a frame after the last wanted frame. For example, 3 frames give 0.10, so
    // frames at 0, 0.04 and 0.08 are drawn and 0.12 is not.
    std::string script = recordingScript((frames - 1) * 0.04f + 0.02f, 25.0f, size, size) + "gl_panoramic 0\n" +
                         extra + "[background]\nstart 0\nend 100\nstring picture.tga\n" + sections;
    RunResult run = runDemo(dir.path, script);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<Picture> pictures = readRecordedFrames(dir.path);
    EXPECT_EQ(pictures.size(), (size_t)frames);
    return pictures;
}

std::string describePixel(const uint8_t* rgb) {
    // Three decimal numbers separated by spaces, in red, green, blue order.
    return std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " + std::to_string(rgb[2]);
}
