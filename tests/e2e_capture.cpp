// Recording, screenshots, the overlays they show or leave out, and the benchmark score.
#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

void writeQuadrants(const std::string& path) {
    writeTgaPicture(path, 64, 64, [](int x, int y) {
        return y < 32 ? (x < 32 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255})
                      : (x < 32 ? Rgba{0, 0, 255, 255} : Rgba{255, 255, 255, 255});
    });
}

const char* QUADRANT_BACKGROUND = "[background]\nstart 0\nend 100\nstring quadrants.tga\n";

bool sameFile(const std::string& path, const std::string& header) {
    return readFile(path).compare(0, header.size(), header) == 0;
}

// Decodes with SDL_image, top row first, as readTgaPicture does.
Picture decodeWithSdlImage(const std::string& path) {
    Picture picture;
    SDL_Surface* surface = IMG_LoadTyped_RW(SDL_RWFromFile(path.c_str(), "rb"), 1, (char*)"TGA");
    if (!surface) {
        ADD_FAILURE() << path << ": " << IMG_GetError();
        return picture;
    }
    picture.width = surface->w;
    picture.height = surface->h;
    SDL_LockSurface(surface);
    for (int y = 0; y < surface->h; y++)
        for (int x = 0; x < surface->w; x++) {
            Uint32 value = 0;
            memcpy(&value, (uint8_t*)surface->pixels + y * surface->pitch + x * surface->format->BytesPerPixel,
                   surface->format->BytesPerPixel);
            uint8_t r, g, b;
            SDL_GetRGB(value, surface->format, &r, &g, &b);
            picture.rgb.insert(picture.rgb.end(), {r, g, b});
        }
    SDL_UnlockSurface(surface);
    SDL_FreeSurface(surface);
    return picture;
}

TEST(Recording, CompressedFramesHoldTheSamePixelsAsPlainOnes) {
    std::vector<std::string> plainFrames, packedFrames;
    TempDir plain, packed;
    for (TempDir* dir : {&plain, &packed}) {
        writeQuadrants(dir->file("quadrants.tga"));
        std::string compress = dir == &packed ? "compress_tga 1\n" : "";
        RunResult run = runDemo(dir->path, recordingScript(0.08f) + compress + QUADRANT_BACKGROUND);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("Warning"), std::string::npos) << run.err;
    }
    plainFrames = recordedFrames(plain.path);
    packedFrames = recordedFrames(packed.path);
    ASSERT_EQ(plainFrames.size(), 3u) << "frames at 0, 0.04 and 0.08, in a video directory made by the engine";
    ASSERT_EQ(packedFrames.size(), plainFrames.size());
    for (size_t i = 0; i < plainFrames.size(); i++) {
        SCOPED_TRACE(packedFrames[i]);
        char number[32];
        snprintf(number, sizeof number, "/%08zu.tga", i);
        EXPECT_NE(packedFrames[i].find(number), std::string::npos);
        EXPECT_TRUE(sameFile(plainFrames[i], std::string("\0\0\x02", 3)));
        EXPECT_TRUE(sameFile(packedFrames[i], std::string("\0\0\x0A", 3)));
        Picture a = readTgaPicture(plainFrames[i]);
        Picture b = readTgaPicture(packedFrames[i]);
        ASSERT_EQ(a.width, 320);
        EXPECT_TRUE(a.rgb == b.rgb) << "the two runs differ";
        Picture decoded = decodeWithSdlImage(packedFrames[i]);
        EXPECT_TRUE(decoded.rgb == b.rgb) << "SDL_image reads other pixels";
        EXPECT_LT(readFile(packedFrames[i]).size(), readFile(plainFrames[i]).size() / 4);
    }
}

// A recording with a hole is no recording: the first frame that cannot be written ends the run
// with its reason, and the frames before it stay.
TEST(Recording, AFrameThatCannotBeWrittenEndsTheRecording) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> spoil;
        std::string error;
        std::vector<std::string> written;
    } cases[] = {
        {"one frame's name is a directory",
         [](const TempDir& dir) {
             mkdir(dir.file("video").c_str(), 0755);
             mkdir(dir.file("video/00000001.tga").c_str(), 0755);
         },
         "Error: Cannot write frame 'video/00000001.tga': Is a directory\n", {"video/00000000.tga"}},
        {"video is a file", [](const TempDir& dir) { dir.write("video", "not a directory"); },
         "Error: Cannot write frame 'video/00000000.tga': Not a directory\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.spoil(dir);
        RunResult run = runDemo(dir.path, recordingScript(0.08f));
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Warning"), std::string::npos) << run.err;
        for (const std::string& frame : c.written) EXPECT_EQ(readTgaPicture(dir.file(frame)).width, 320) << frame;
        struct stat info;
        EXPECT_NE(stat(dir.file("video/00000002.tga").c_str(), &info), 0) << "recording went on";
    }
}

// --record-raw: the frames an encoder reads from a pipe are the TGA frames, top row first, and
// nothing else reaches standard output (gl_info's report goes to standard error there).
TEST(Recording, RawFramesOnStandardOutputAreTheRecordedFramesTopRowFirst) {
    const int width = 64, height = 48;
    const std::string script = recordingScript(0.2f, 25.0f, width, height) + "gl_info 1\ngl_panoramic 0\n" +
                               QUADRANT_BACKGROUND;
    TempDir files, raw;
    for (TempDir* dir : {&files, &raw}) writeQuadrants(dir->file("quadrants.tga"));
    RunResult tga = runDemo(files.path, script);
    ASSERT_EQ(tga.exitCode, 0) << tga.err;
    RunResult piped = runDemo(raw.path, script, {"--batch", "--record-raw", "-"});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;

    std::vector<Picture> frames = readRecordedFrames(files.path);
    ASSERT_GE(frames.size(), 5u);
    const size_t frameBytes = (size_t)width * height * 3;
    ASSERT_EQ(piped.out.size(), frames.size() * frameBytes) << "standard output holds more than the frames";
    for (size_t i = 0; i < frames.size(); i++)
        EXPECT_EQ(0, memcmp(piped.out.data() + i * frameBytes, frames[i].rgb.data(), frameBytes)) << "frame " << i;
    // the top left quarter of the picture is red
    EXPECT_EQ((uint8_t)piped.out[0], 255);
    EXPECT_EQ((uint8_t)piped.out[1], 0);
    EXPECT_NE(piped.err.find("OpenGL driver information"), std::string::npos);
    EXPECT_NE(tga.out.find("OpenGL driver information"), std::string::npos);
    EXPECT_TRUE(recordedFrames(raw.path).empty());
}

// A reader that stops (an encoder that died) ends the recording at once with exit code 1 and a
// message naming the frame, instead of a death by SIGPIPE or a demo drawn on into nothing.
TEST(Recording, RawFramesIntoAPipeWhoseReaderStopsEndWithAnError) {
    TempDir dir;
    writeQuadrants(dir.file("quadrants.tga"));
    ASSERT_EQ(mkfifo(dir.file("frames.fifo").c_str(), 0600), 0);
    // 100 frames to write; the reader takes a little over one and goes
    RunResult run = runDemo(dir.path, recordingScript(4.0f, 25.0f, 64, 48) + QUADRANT_BACKGROUND,
                            {"--batch", "--record-raw", "frames.fifo"},
                            "head -c 10000 " + dir.file("frames.fifo") + " > /dev/null");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("Error: Cannot write frame "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("to 'frames.fifo': the reader has closed it"), std::string::npos) << run.err;
}

// A named pipe is opened anew for each range of one run: each range's reader gets that range's
// frames and then the end of its input, as an encoder making one segment a range needs. As the
// capture's worker does, the reader puts a new pipe in place before it hands out the next range:
// the reader of the last one may not have seen its end yet.
TEST(Recording, RawFramesIntoANamedPipeComeRangeByRange) {
    const int width = 64, height = 48;
    const std::string script = recordingScript(0.4f, 25.0f, width, height) + "gl_panoramic 0\n" + QUADRANT_BACKGROUND +
                               "[efxColor]\nstart 0\nend 100\nlayer 5\nparam 1 0.5 0.2 0.5\n";
    TempDir files, raw;
    for (TempDir* dir : {&files, &raw}) writeQuadrants(dir->file("quadrants.tga"));
    RunResult tga = runDemo(files.path, script);
    ASSERT_EQ(tga.exitCode, 0) << tga.err;
    std::vector<Picture> frames = readRecordedFrames(files.path);
    ASSERT_GE(frames.size(), 9u);
    // each reader reads until the end of its input
    const std::string fifo = shellQuote(raw.file("frames.fifo"));
    RunResult run = runDemo(raw.path, script, {"--batch", "--frames", "-", "--record-raw", "frames.fifo"},
                            "exec 3> \"$ENGINE_IN\"; mkfifo " + fifo + "; echo 1-2 >&3; timeout 60 cat " + fifo + " > " +
                                shellQuote(raw.file("first.raw")) + "; rm " + fifo + "; mkfifo " + fifo +
                                "; echo 6-8 >&3; timeout 60 cat " + fifo + " > " + shellQuote(raw.file("second.raw")) + "; exec 3>&-",
                            INPUT_FROM_DRIVER);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const size_t frameBytes = (size_t)width * height * 3;
    const std::string first = readFile(raw.file("first.raw")), second = readFile(raw.file("second.raw"));
    ASSERT_EQ(first.size(), 2 * frameBytes);
    ASSERT_EQ(second.size(), 3 * frameBytes);
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(0, memcmp(first.data() + i * frameBytes, frames[1 + i].rgb.data(), frameBytes)) << "frame " << 1 + i;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(0, memcmp(second.data() + i * frameBytes, frames[6 + i].rgb.data(), frameBytes)) << "frame " << 6 + i;
}

TEST(Recording, BenchmarkScoreCountsEveryRecordedFrame) {
    TempDir dir;
    RunResult run = runDemo(dir.path, recordingScript(1.02f) + "bench 1\n");
    EXPECT_EQ(run.exitCode, 0);
    // 26 frames over 1.04 seconds: 26 / 1.04 * 10000 / 60
    EXPECT_NE(run.err.find("\nBenchmark: Score: 4166.67\n"), std::string::npos) << run.err;
}

// The cells drawn along row y, one every 8 pixels from the left edge, -1 where nothing is drawn.
std::vector<int> cellsOnRow(const Picture& picture, int y, int count) {
    std::vector<int> cells;
    for (int i = 0; i < count; i++) cells.push_back(fontCellOfColour(picture.at(8 * i + 4, y)));
    return cells;
}

std::vector<int> cellsOf(const std::string& text) {
    std::vector<int> cells;
    for (char c : text) {
        const char* row = " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^-`abcdefghijklmnopqrstuvwxyz";
        cells.push_back(c == '#' ? -1 : (int)(strchr(row, c) - row));  // '#' stands for nothing drawn here
    }
    return cells;
}

TEST(Screenshots, ShowTheOverlayThatRecordedFramesLeaveOut) {
    struct Case {
        const char* name;
        std::string variables;
        int fontSize;
        std::vector<std::pair<int, std::string>> lines;  // row of the line's middle, its text
    } cases[] = {
        // the measuring window of the fps rate never closes in the 0.24 seconds between restarts
        {"fps counter", "fps 1\n", 128, {{4, "fps 0#"}}},
        {"timing panel", "timing 1\ncompress_tga 1\n", 128,
         {{4, "fps 0#"}, {20, "sound 0.0% chan 0#"}, {28, "texmem "}, {36, "play#"}}},
        {"8-pixel glyphs from a 256-pixel font at texture_detail 0", "fps 1\ntexture_detail 0\n", 256,
         {{4, "fps 0#"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeLoadingPictures(dir.path);
        writeFontPicture(dir.path, c.fontSize);
        dir.write("screen00.tga", "taken");
        // a link that leads out of the demo, to nothing yet: taken, and never written through
        TempDir outside;
        ASSERT_EQ(symlink(outside.file("shot.tga").c_str(), dir.file("screen01.tga").c_str()), 0);
        // the driver may press S more than once: screen02.tga is the first it made
        std::string actions = waitForFile(dir.file("video/00000003.tga")) + pressUntilFile("s", dir.file("screen02.tga")) +
                              "sleep 0.5; xdotool key --window $WIN Escape";
        std::ofstream(dir.file("demo.kvs")) << recordingScript(0.2f) << "loop 1\ndemo_name shot\n"
                                            << c.variables << loadingSectionScript();
        RunResult run = runOrvanel(dir.path, {"--batch"}, 120, windowDriver("shot", actions));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(readFile(dir.file("screen00.tga")), "taken");
        struct stat info;
        EXPECT_NE(lstat(outside.file("shot.tga").c_str(), &info), 0) << "a screenshot was written outside the demo";
        Picture shot = readTgaPicture(dir.file("screen02.tga"));
        ASSERT_EQ(shot.width, 320);
        EXPECT_EQ((uint8_t)readFile(dir.file("screen02.tga"))[2], c.variables.find("compress_tga 1") != std::string::npos ? 10 : 2);
        for (const auto& line : c.lines)
            EXPECT_EQ(cellsOnRow(shot, line.first, (int)line.second.size()), cellsOf(line.second)) << line.second;
        // the overlay comes after the recording: the recorded frames are black where the text is
        Picture frame = readTgaPicture(dir.file("video/00000003.tga"));
        ASSERT_EQ(frame.width, 320);
        for (int x = 0; x < 64; x++) ASSERT_EQ(fontCellOfColour(frame.at(x, 4)), -1) << "column " << x;
    }
}

// A fully white row among rows [from, to] of the picture, or -1.
int whiteRow(const Picture& picture, int from, int to) {
    for (int y = from; y <= to; y++) {
        int x = 0;
        while (x < picture.width && picture.at(x, y)[0] > 240 && picture.at(x, y)[1] > 240 && picture.at(x, y)[2] > 240)
            x++;
        if (x == picture.width) return y;
    }
    return -1;
}

TEST(Screenshots, DebugLetterboxLinesAreInTheWindowNotInTheRecording) {
    TempDir dir;
    writeQuadrants(dir.file("quadrants.tga"));
    // with debug the demo holds at its end, still drawing and recording, until Escape
    std::string actions = waitForFile(dir.file("video/00000002.tga")) + pressUntilFile("s", dir.file("screen00.tga")) +
                          "sleep 0.5; xdotool key --window $WIN Escape";
    RunResult run = runDemo(dir.path, recordingScript(0.04f) + "gl_panoramic 1\ndebug 1\ndemo_name lines\n" +
                                          QUADRANT_BACKGROUND,
                            {"--batch"}, windowDriver("lines", actions));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Picture shot = readTgaPicture(dir.file("screen00.tga"));
    Picture frame = readTgaPicture(dir.file("video/00000002.tga"));
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(frame.width, 320);
    // the band is rows 30 to 209; the lines mark the rows just outside it
    EXPECT_EQ(whiteRow(shot, 0, 119), 29);
    EXPECT_EQ(whiteRow(shot, 120, 239), 210);
    EXPECT_EQ(whiteRow(frame, 0, 239), -1);
}

}  // namespace
