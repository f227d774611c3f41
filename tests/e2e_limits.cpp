// Values a careless or hostile demo may hold: each bad one stops the engine at load with a message
// naming it and its range, the worst allowed ones finish their frame, and a recording that cannot
// be written stops at once.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

// Per run: a hang fails its case, not the whole suite.
const int CASE_SECONDS = 90;

// One run of the engine: `name` labels the trace, `extraSwitches` follow "--batch" on the command
// line, and a null `error` means the case must exit 0 with no "Warning: " and at least one
// recorded frame.
struct LimitCase {
    const char* name;
    std::string script;          // variable lines and sections; the loading section is added
    std::vector<std::string> extraSwitches;
    const char* error;           // the error line's start; null: the demo plays to its end
};

// Writes the files the cases name: splines of every shape they need and the pictures.
void writeCaseFiles(const TempDir& dir) {
    // Each spline's channel count is the count of numbers on its line: 8 and 9 for the transform
    // pair, 8 and 12 for the camera pair, so one of each pair falls short of what its section asks
    // for.
    dir.write("data/transform8.spl", "1 1 1 0 0 0 0 0\n");
    dir.write("data/transform9.spl", "1 1 1 0 0 0 0 0 0\n");
    dir.write("data/camera8.spl", "0 0 10 0 0 0 0 0\n");
    dir.write("data/camera12.spl", "0 0 10 0 0 0 0 0 0 60 0.1 100\n");
    dir.write("data/word.spl", "0 0 10 0 0 0 0 0 0 60 0.1 100\n0.3 zz 20 0.5 -0.7\n");
    // 260 leading spaces push the line past the 255-character limit while its numbers stay valid.
    dir.write("data/long.spl", std::string(260, ' ') + "0 0 10 0 0 0 0 0 0 60 0.1 100\n");
    // The two ray splines differ only in their last number, 10000 and 1, matching the ray counts
    // the ray cases expect in their messages.
    dir.write("data/rays10000.spl", "0 0 0 1 1 0 0.1 1 0 10000\n");
    dir.write("data/rays1.spl", "0 0 0 1 1 0 0.1 1 0 1\n");
    dir.write("data/colour.spl", "1 1 1\n");
    writeTgaPicture(dir.file("data/sprite.tga"), 4, 4, [](int, int) { return Rgba{255, 255, 255, 255}; });
}

std::string section(const std::string& type, const std::string& body) {
    return "[" + type + "]\nstart 0\nend 2\nlayer 1\n" + body;
}

const std::string RECORD = recordingScript(0.03f, 25.0f, 160, 120);

// The first line of standard error that holds "Error: ".
std::string errorLine(const std::string& err) {
    // With no error line the result is empty, so a prefix comparison in runCases fails instead of
    // matching.
    size_t at = err.find("Error: ");
    if (at == std::string::npos) return "";
    size_t end = err.find('\n', at);
    return err.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Each case gets a fresh directory, so files left by one case cannot affect the next.
void runCases(const std::vector<LimitCase>& cases) {
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeCaseFiles(dir);
        writeLoadingPictures(dir.path);
        std::ofstream(dir.file("demo.kvs"), std::ios::binary) << c.script << loadingSectionScript();
        std::vector<std::string> switches = {"--batch"};
        switches.insert(switches.end(), c.extraSwitches.begin(), c.extraSwitches.end());
        // CASE_SECONDS bounds the run, so an engine that hangs fails only this case.
        RunResult run = runOrvanel(dir.path, switches, CASE_SECONDS);
        if (c.error) {
            // Only the last 3000 characters of standard error are printed, to keep long logs
            // readable.
            EXPECT_EQ(run.exitCode, 1) << run.err.substr(run.err.size() > 3000 ? run.err.size() - 3000 : 0);
            // Only the start of the error line is compared, so `error` may stop before the file
            // and line.
            EXPECT_EQ(errorLine(run.err).compare(0, strlen(c.error), c.error), 0)
                << "expected: " << c.error << "\nactual:   " << errorLine(run.err);
            // A value refused at load must stop the engine before any frame is written.
            EXPECT_TRUE(recordedFrames(dir.path).empty()) << "nothing is recorded before the refusal";
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.err.substr(run.err.size() > 3000 ? run.err.size() - 3000 : 0);
            // A value at the edge of its range must be accepted silently, not just tolerated with
            // a warning.
            EXPECT_EQ(run.err.find("Warning: "), std::string::npos) << run.err;
            EXPECT_FALSE(recordedFrames(dir.path).empty());
        }
    }
}

// The script line number of the case's first line is 1: the bad variable goes first.
TEST(Limits, BadVariablesAndTheirNeighbours) {
    // Out-of-range values are printed in short form, so 1e30 appears as "1e+30". Both ends of a
    // range are accepted (record_fps 1 and 240). A start equal to demo_end is refused: it must lie
    // strictly before it.
    runCases({
        {"record_fps -25", "record_fps -25\n" + RECORD, {},
         "Error: record_fps -25 out of range (1 to 240) (file './demo.kvs', line 1)"},
        {"record_fps nan", RECORD + "record_fps nan\n", {},
         "Error: record_fps nan out of range (1 to 240) (file './demo.kvs', line 7)"},
        {"record_fps 1e30", RECORD + "record_fps 1e30\n", {},
         "Error: record_fps 1e+30 out of range (1 to 240) (file './demo.kvs', line 7)"},
        {"record_fps 0", RECORD + "record_fps 0\n", {},
         "Error: record_fps 0 out of range (1 to 240) (file './demo.kvs', line 7)"},
        {"record_fps 240", RECORD + "record_fps 240\n", {}, nullptr},
        {"record_fps 1", RECORD + "record_fps 1\n", {}, nullptr},
        {"demo_start nan", RECORD + "demo_start nan\n", {},
         "Error: demo_start nan out of range (0 to 10000) (file './demo.kvs', line 7)"},
        {"demo_end nan", RECORD + "demo_end nan\n", {},
         "Error: demo_end nan out of range (0 to 10000) (file './demo.kvs', line 7)"},
        {"demo_start -1e30", RECORD + "demo_start -1e30\n", {},
         "Error: demo_start -1e+30 out of range (0 to 10000) (file './demo.kvs', line 7)"},
        {"demo_start after demo_end", RECORD + "demo_start 0.5\n", {}, "Error: demo_start 0.5 is not before demo_end 0.03"},
        {"demo_start near the limit", recordingScript(10000.0f) + "demo_start 9999.95\n", {}, nullptr},
        {"--start past demo_end", RECORD, {"--start", "100"}, "Error: --start 100 is not before demo_end 0.03"},
        {"--start at demo_end", RECORD, {"--start", "0.03"}, "Error: --start 0.03 is not before demo_end 0.03"},
        {"--start just before demo_end", RECORD, {"--start", "0.02"}, nullptr},
        {"gl_rttWidth 0", RECORD + "gl_rttWidth 0\n", {},
         "Error: gl_rttWidth 0 out of range (16 to 4096, a whole number) (file './demo.kvs', line 7)"},
        {"gl_rttHeight 16384", RECORD + "gl_rttWidth 4096\ngl_rttHeight 16384\n", {},
         "Error: gl_rttHeight 16384 out of range (16 to 4096, a whole number) (file './demo.kvs', line 8)"},
        {"gl_rttWidth 16", RECORD + "gl_rttWidth 16\ngl_rttHeight 16\n", {}, nullptr},
        {"a number in a word", RECORD + "gl_width 200px\n", {},
         "Error: Invalid number '200px' (file './demo.kvs', line 7)"},
    });
}

// Section messages gain the script's file and line after the message; the start is matched.
TEST(Limits, BadCountsOfSectionsAndTheirNeighbours) {
    // Each refused count sits next to the largest accepted one. The efxDeform grid message is
    // matched only up to "(2 to ", so its upper bound is not fixed here. One ray of 1000000
    // segments reaches the segments x rays product exactly and is accepted.
    runCases({
        {"efxAccum copies", RECORD + section("efxAccum", "param 2000000000 0.5 0\n"), {},
         "Error: efxAccum (1, 0.000000 -> 2.000000): copy count 2e+09 out of range (0 to 256)"},
        {"efxAccum 256 copies", RECORD + section("efxAccum", "param 256 0.5 0\n"), {}, nullptr},
        {"efxGlow gain", RECORD + section("efxGlow", "param 0.5 0.5 0.5 2000000000 8\n"), {},
         "Error: efxGlow (1, 0.000000 -> 2.000000): gain 2e+09 out of range (0 to 256)"},
        {"efxGlow gain 256", RECORD + section("efxGlow", "param 0.5 0.5 0.5 256 4096\n"), {}, nullptr},
        {"efxGlow radius", RECORD + section("efxGlow", "param 0.5 0.5 0.5 2 1e30\n"), {},
         "Error: efxGlow (1, 0.000000 -> 2.000000): blur radius 1e+30 out of range (0 to 4096)"},
        {"efxRadialBlur steps", RECORD + section("efxRadialBlur", "param 2e9 0 1 1 0.1 0.1 0.5 0.5 0.5 0.5\n"), {},
         "Error: efxRadialBlur (1, 0.000000 -> 2.000000): step count 2e+09 out of range (0 to 256)"},
        {"efxRadialBlur 256 steps", RECORD + section("efxRadialBlur", "param 256 0 1 1 0.1 0.1 0.5 0.5 0.5 0.5\n"),
         {}, nullptr},
        {"efxDeform steps", RECORD + section("efxDeform", "param 4 256 16\n"), {},
         "Error: efxDeform (1, 0.000000 -> 2.000000): u step count 256 out of range (1 to 255)"},
        {"efxDeform grid", RECORD + section("efxDeform", "param 260 16 16\n"), {},
         "Error: efxDeform (1, 0.000000 -> 2.000000): grid size 260 out of range (2 to "},
        {"efxDeform 255 steps", RECORD + section("efxDeform", "param 8 255 255\n"), {}, nullptr},
        {"objectMatrix copies",
         RECORD + section("objectMatrix", "param 0 2000000000 0\nstring data/\nstring none.3ds\nstring l.txt\n"
                                          "spline data/transform9.spl\nspline data/transform9.spl\n"), {},
         "Error: objectMatrix (1, 0.000000 -> 2.000000): copy count 2e+09 out of range (0 to 1000)"},
        {"transform spline of 8 channels",
         RECORD + section("objectMatrix", "param 0 2 0\nstring data/\nstring none.3ds\nstring l.txt\n"
                                          "spline data/transform9.spl\nspline data/transform8.spl\n"), {},
         "Error: objectMatrix (1, 0.000000 -> 2.000000): spline 'data/transform8.spl' has 8 channels, 9 needed"},
        {"ray segments x rays",
         RECORD + section("ray", "param 0 1000000\nspline data/rays10000.spl\nspline data/colour.spl\n"), {},
         "Error: ray (1, 0.000000 -> 2.000000): ray count 10000 with 1000000 segments out of range (at most 10000 "
         "rays, 1000000 segments x rays)"},
        {"ray 1000000 points", RECORD + "[camera]\nstart 0\nend 2\n" +
                                   section("ray", "param 0 1000000\nspline data/rays1.spl\nspline data/colour.spl\n"),
         {}, nullptr},
        {"camera spline of 8 channels", RECORD + section("camera", "spline data/camera8.spl\n"), {},
         "Error: camera (1, 0.000000 -> 2.000000): spline 'data/camera8.spl' has 8 channels, 12 or 13 needed"},
        {"camera spline of 12 channels", RECORD + section("camera", "spline data/camera12.spl\n"), {}, nullptr},
        {"a word in a spline key", RECORD + section("camera", "spline data/word.spl\n"), {},
         "Error: Spline: Invalid number 'zz' in 'data/word.spl' (line 2)"},
        {"a spline line over the limit", RECORD + section("camera", "spline data/long.spl\n"), {},
         "Error: Spline: line too long (limited to 255 characters) in 'data/long.spl' (line 1)"},
        {"a word in a param line", RECORD + section("efxAccum", "param 3 zz 1\n"), {},
         "Error: Invalid number 'zz' (file './demo.kvs', line 11)"},
    });
}

// A picture of 2001 x 2001 bright pixels would make 4,004,001 sprites, past what any particle
// section may hold; 2000 x 2000 is the most.
TEST(Limits, ParticleTexCountsEveryBrightPixel) {
    // The bright picture is named first and the sprite second.
    const std::string body = "param 0.001 0.01 5 0 0 0 1 1 1\nstring data/bright.tga\nstring data/sprite.tga\n";
    // 2001 x 2001 = 4,004,001 is over the limit of 4,000,000; 2000 x 2000 = 4,000,000 is exactly
    // the limit.
    for (int side : {2001, 2000}) {
        SCOPED_TRACE(side);
        TempDir dir;
        writeCaseFiles(dir);
        writeTgaPicture(dir.file("data/bright.tga"), side, side, [](int, int) { return Rgba{255, 255, 255, 255}; });
        RunResult run = runDemo(dir.path, RECORD + "[camera]\nstart 0\nend 2\n" + section("particleTex", body));
        if (side == 2001) {
            EXPECT_EQ(run.exitCode, 1);
            // A find result of 0 means the error line begins with the expected message.
            EXPECT_EQ(errorLine(run.err).find("Error: particleTex (1, 0.000000 -> 2.000000): particle count 4004001 "
                                              "out of range (0 to 4000000)"),
                      0u)
                << errorLine(run.err);
        } else {
            EXPECT_EQ(run.exitCode, 0) << errorLine(run.err);
            EXPECT_FALSE(recordedFrames(dir.path).empty());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Recording where frames cannot be written

const int FRAME_BYTES = 18 + 160 * 120 * 3;

// A run of 5 frames whose video directory is set up by `prepare`; the engine must stop with
// exit code 1 and `message`, leaving only whole frames behind.
void expectRecordingStops(const std::string& what, const std::function<bool(const TempDir&)>& prepare,
                          const std::function<void(const TempDir&)>& cleanUp, const std::string& message) {
    SCOPED_TRACE(what);
    TempDir dir;
    // cleanUp runs even when setup fails, because mountTmpfs may have created the directory before
    // the mount was refused. GTEST_SKIP returns only from this helper, so a caller's later calls
    // still run.
    if (!prepare(dir)) {
        cleanUp(dir);
        GTEST_SKIP() << what << ": cannot be set up here";
    }
    // 0.18 s at 25 frames a second covers times 0, 0.04 … 0.16, which is five frames.
    RunResult run = runDemo(dir.path, recordingScript(0.18f, 25.0f, 160, 120));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // The whole error line must match, unlike the prefix match in runCases.
    EXPECT_EQ(errorLine(run.err), message) << run.err;
    EXPECT_EQ(run.err.find("Warning: "), std::string::npos) << "the first failure ends the run";
    struct stat info;
    // Frames are checked only when video is a directory; where it is a plain file, no frame can
    // exist.
    if (stat(dir.file("video").c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        for (const std::string& frame : recordedFrames(dir.path))
            EXPECT_EQ(readFile(frame).size(), (size_t)FRAME_BYTES) << frame << ": a partial frame was left";
    }
    cleanUp(dir);
}

bool mountTmpfs(const std::string& at, const char* options) {
    // The mkdir result is ignored, so an existing directory still gets mounted. Mounting needs
    // privileges; without them this returns false and the case is skipped.
    mkdir(at.c_str(), 0755);
    return mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
}

void unmount(const TempDir& dir) {
    // MNT_DETACH detaches the mount even while it is busy. The result is ignored, so this also
    // runs harmlessly after a failed mount.
    umount2(dir.file("video").c_str(), MNT_DETACH);
}

// Each frame is 18 + 160 * 120 * 3 = 57618 bytes; two take 115236 of the 163840 bytes, and a third
// would need 172854, so writing 00000002 fails.
TEST(Limits, RecordingIntoAFullDiskStopsAtOnce) {
    // room for two frames and a part of the third
    expectRecordingStops(
        "a 160 KiB tmpfs", [](const TempDir& dir) { return mountTmpfs(dir.file("video"), "size=160k"); }, unmount,
        "Error: Cannot write frame 'video/00000002.tga': No space left on device");
}

// Writing into video/ fails with ENOTDIR when video is a file, and with EROFS on the read-only
// mount. Both fail at the very first frame, 00000000.
TEST(Limits, RecordingIntoAnUnwritablePlaceStops) {
    // as root, permission bits stop no one: a file where the directory should be, and a
    // read-only mount, really refuse the writes
    expectRecordingStops(
        "video is a file", [](const TempDir& dir) { dir.write("video", "not a directory\n"); return true; },
        [](const TempDir&) {}, "Error: Cannot write frame 'video/00000000.tga': Not a directory");
    expectRecordingStops(
        "a read-only tmpfs", [](const TempDir& dir) { return mountTmpfs(dir.file("video"), "ro,size=1m"); }, unmount,
        "Error: Cannot write frame 'video/00000000.tga': Read-only file system");
}

}  // namespace
