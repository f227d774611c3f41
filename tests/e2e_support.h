// End-to-end harness: runs the real orvanel binary on a data directory and reads what it wrote.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

struct RunResult {
    int exitCode;     // -1 when the process did not exit normally (crash or timeout)
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs orvanel on `dataDir` with the given switches (--batch by default) in the display named
// by DISPLAY, with the dummy audio driver; gives up after `timeoutSeconds`. `driver`, a shell
// script, runs beside the engine (see windowDriver). `input`, when not empty, is the engine's
// standard input; INPUT_FROM_DRIVER makes it a named pipe the driver writes to, $ENGINE_IN, so
// that the driver hands the engine its input when it is ready for it.
extern const char* const INPUT_FROM_DRIVER;
RunResult runOrvanel(const std::string& dataDir, const std::vector<std::string>& switches = {"--batch"},
                     int timeoutSeconds = 120, const std::string& driver = "", const std::string& input = "");

// `text` as one word for the shell.
std::string shellQuote(const std::string& text);

// A driver script that waits for the window captioned `caption` (the demo_name), puts its id in
// $WIN, then runs `actions`, e.g. "xdotool key --window $WIN Escape". The engine's standard
// output and error so far are in the files $ENGINE_OUT and $ENGINE_ERR.
std::string windowDriver(const std::string& caption, const std::string& actions);

// Shell text that waits (up to a minute) until the engine's standard output holds `text`.
std::string waitForOutput(const std::string& text);
std::string windowDriver(const std::string& caption, const std::string& actions);

// A decoded 24-bit picture, top row first, three bytes (red, green, blue) per pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[((size_t)y * width + x) * 3]; }
};

// Reads a TGA file of type 2 or 10 with 24 bits per pixel; fails the test on anything else.
Picture readTgaPicture(const std::string& path);

// The recorded frames in `dataDir`/video, in frame order.
std::vector<std::string> recordedFrames(const std::string& dataDir);

// A `loading` section that draws two flat pictures, to add to any test script.
std::string loadingSectionScript();

// Writes the two pictures loadingSectionScript() names and the font picture (writeFontPicture)
// into `dataDir`: what every demo needs to start.
void writeLoadingPictures(const std::string& dataDir);

// The engine font picture "data/fonts/font.tga", `size` pixels square (128: 8-pixel cells), each
// cell filled with fontCellColour(cell), which tells a test which glyph was drawn where.
void writeFontPicture(const std::string& dataDir, int size = 128);
Rgba fontCellColour(int cell);

// The cell whose colour a pixel shows, or -1 for black (no glyph).
int fontCellOfColour(const uint8_t* rgb);

// Variable lines of a short run: no sound, recording at `fps` frames a second in a small window.
std::string recordingScript(float demoEnd, float fps = 25.0f, int width = 320, int height = 240);

// Writes `script` with the loading section appended as demo.kvs in `dataDir`, with the pictures of
// writeLoadingPictures, and runs orvanel there (see runOrvanel).
RunResult runDemo(const std::string& dataDir, const std::string& script,
                  const std::vector<std::string>& switches = {"--batch"}, const std::string& driver = "",
                  const std::string& input = "");

// Every recorded frame of `dataDir`/video decoded, in frame order.
std::vector<Picture> readRecordedFrames(const std::string& dataDir);

// Shell text that waits (up to a minute) until the file exists.
std::string waitForFile(const std::string& path);

// Shell text for a driver: presses `key` in $WIN every 0.3 seconds until the file exists (up to a
// minute). A key sent in the first moments of a window may be lost, so one press is not enough.
std::string pressUntilFile(const std::string& key, const std::string& path);

// A section of `type` on layer 1 that runs in frame `frame` only of a recording at 25 frames a
// second: from frame * 0.04 - 0.02 to frame * 0.04 + 0.02, so its exec sees a run time of 0.02.
std::string sectionInFrame(const std::string& type, int frame, const std::string& body);

// Records `frames` frames of a `size` x `size` window (panoramic off) over a background of
// "picture.tga", written from `pixel` at the window's size, with the sections of `sections`;
// `extra` adds variable lines.
std::vector<Picture> recordOverPicture(const TempDir& dir, int size, const std::function<Rgba(int, int)>& pixel,
                                       const std::string& sections, int frames, const std::string& extra = "");

// "r g b" of a pixel, for failure messages.
std::string describePixel(const uint8_t* rgb);
