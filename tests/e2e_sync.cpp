// Picture and music together: the engine plays music of the test's making through the dummy audio
// driver and writes its sync trace; the tests stall, load, pause, seek, restart and loop it and
// read, frame by frame, how far demo time stands from the music the device took.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

const double kOneFrame = 0.04;  // one frame at 25 frames a second

// Mono 8-bit WAV at 8 kHz: a saw whose pitch changes every second, so that no second repeats.
std::string musicWav(int seconds) {
    const int rate = 8000;
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += (char)((v >> (8 * i)) & 0xFF);
        return s;
    };
    std::string data;
    for (int i = 0; i < seconds * rate; i++) data += (char)(128 + (i * (3 + i / rate)) % 64 - 32);
    uint32_t size = (uint32_t)data.size();
    return "RIFF" + le(36 + size, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4) + le(rate, 4) +
           le(1, 2) + le(8, 2) + "data" + le(size, 4) + data;
}

struct TraceLine {
    double wall;
    double demo;
    bool hasMusic;
    double diff;         // demo - music
    std::string source;  // music, timer, held or fixed
};

std::vector<TraceLine> readTrace(const std::string& path) {
    std::vector<TraceLine> lines;
    std::istringstream in(readFile(path));
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream fields(text);
        std::string frame, wall, demo, music, diff, source, gap;
        fields >> frame >> wall >> demo >> music >> diff >> source >> gap;
        if (gap.empty()) {
            ADD_FAILURE() << "short trace line: " << text;
            continue;
        }
        lines.push_back({atof(wall.c_str()), atof(demo.c_str()), music != "-", atof(diff.c_str()), source});
    }
    return lines;
}

// The demo: music from 0 to `musicSeconds`, a background over it, the trace in sync.txt.
std::string syncScript(const TempDir& dir, int musicSeconds, const std::string& variables) {
    dir.write("music.wav", musicWav(musicSeconds));
    writeTgaPicture(dir.file("grey.tga"), 4, 4, [](int, int) { return Rgba{90, 90, 90, 255}; });
    return "sound 1\ngl_width 64\ngl_height 48\nsync_trace sync.txt\ndemo_name sync-test\n" + variables +
           "[sound]\nstart 0\nend " + std::to_string(musicSeconds) + "\nstring music.wav\n"
           "[background]\nstart 0\nend 1000\nstring grey.tga\n";
}

// Driver shell text: the engine's process id in $PID once it is past start-up and tracing.
std::string findEngine(const std::string& trace) {
    return waitForFile(trace) +
           "PID=$(pgrep -x orvanel -P \"$ENGINE,$(pgrep -d, -P $ENGINE)\" | head -1); [ -n \"$PID\" ] || exit 1; ";
}

// Every frame from `settle` seconds after `from` up to `until` (wall times) keeps its demo time
// within one frame of the music; returns how many frames it checked.
int expectInStep(const std::vector<TraceLine>& trace, double from, double until, const char* what) {
    int checked = 0;
    for (const TraceLine& l : trace) {
        if (l.wall < from + 0.5 || l.wall >= until) continue;
        checked++;
        if (!l.hasMusic) {
            ADD_FAILURE() << what << ": at " << l.wall << " s the clock ran on the " << l.source << ", not the music";
            return checked;
        }
        if (l.diff > kOneFrame || l.diff < -kOneFrame) {
            ADD_FAILURE() << what << ": at " << l.wall << " s demo time " << l.demo << " stands " << l.diff
                          << " s from the music";
            return checked;
        }
    }
    return checked;
}

TEST(SyncEngine, AfterTheProcessStoodStillThreeSecondsPictureAndMusicGoOnTogether) {
    TempDir dir;
    std::string script = syncScript(dir, 12, "demo_end 7\n");
    std::string driver = findEngine(dir.file("sync.txt")) + "sleep 2; kill -STOP $PID; sleep 3; kill -CONT $PID; ";
    RunResult run = runDemo(dir.path, script, {"--batch"}, driver);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<TraceLine> trace = readTrace(dir.file("sync.txt"));
    ASSERT_GT(trace.size(), 10u);
    size_t resume = 0;
    for (size_t i = 1; i < trace.size(); i++)
        if (trace[i].wall - trace[i - 1].wall > 2.5) resume = i;
    ASSERT_GT(resume, 0u) << "no frame saw the 3 s stop";
    // the music stood still with the process, and so does the picture: no 3 s jump (the
    // device may take a few buffers before the first frame after the stop is drawn)
    EXPECT_LT(trace[resume].demo - trace[resume - 1].demo, 0.5);
    EXPECT_GT(expectInStep(trace, trace[0].wall, trace[resume].wall, "before the stop"), 0);
    EXPECT_GT(expectInStep(trace, trace[resume].wall, 1e9, "after the stop"), 0);
    EXPECT_GT(trace.back().demo, 6.9) << "the demo plays to its end";
}

TEST(SyncEngine, TwoBusyLoopsOnBothCoresDoNotPartPictureAndMusic) {
    TempDir dir;
    std::string script = syncScript(dir, 10, "demo_end 7\n");
    std::string driver = findEngine(dir.file("sync.txt")) +
                         "sleep 1; taskset -c 0 sh -c 'while :; do :; done' & A=$!; "
                         "taskset -c 1 sh -c 'while :; do :; done' & B=$!; sleep 5; kill $A $B; ";
    RunResult run = runDemo(dir.path, script, {"--batch"}, driver);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<TraceLine> trace = readTrace(dir.file("sync.txt"));
    ASSERT_GT(trace.size(), 10u);
    EXPECT_GT(expectInStep(trace, trace[0].wall, 1e9, "under load"), 0);
}

// Pause, fast-forward, rewind and restart from the debug keys: each leaves held frames (or a
// demo time that goes back) in the trace, and half a second after it picture and music agree.
// The keys are held long enough for a loaded engine to draw frames between press and release.
TEST(SyncEngine, PauseSeekAndRestartEachFindTheMusicAgain) {
    TempDir dir;
    std::string script = syncScript(dir, 60, "debug 1\ndemo_end 0\n");
    auto key = [](const std::string& name) { return "xdotool key --window $WIN " + name + "; "; };
    auto hold = [](const std::string& name, const char* seconds) {
        return "xdotool keydown --window $WIN " + name + "; sleep " + seconds + "; xdotool keyup --window $WIN " +
               name + "; ";
    };
    std::string actions = waitForOutput("main demo loop!") + "WIN=$(xdotool search --name '^sync-test$' | tail -1); " +
                          "sleep 1.5; " + key("space") + "sleep 0.6; " + key("space") + "sleep 1.2; " +
                          hold("F3", "0.6") + "sleep 1.2; " + hold("F2", "0.4") + "sleep 1.2; " + key("F1") +
                          "sleep 1.2; " + key("Escape");
    RunResult run = runDemo(dir.path, script, {"--batch"}, windowDriver("sync-test", actions));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::vector<TraceLine> trace = readTrace(dir.file("sync.txt"));
    ASSERT_GT(trace.size(), 10u);

    // where playing starts again: after held frames, and where the demo time goes back (F1)
    std::vector<double> starts = {trace[0].wall};
    int holds = 0, restarts = 0;
    for (size_t i = 1; i < trace.size(); i++) {
        bool held = trace[i].source == "held";
        if (held && trace[i - 1].source != "held") holds++;
        if (!held && trace[i - 1].source == "held") starts.push_back(trace[i].wall);
        if (!held && trace[i - 1].source != "held" && trace[i].demo < trace[i - 1].demo - 1.0) {
            restarts++;
            starts.push_back(trace[i].wall);
        }
    }
    ASSERT_EQ(holds, 3) << "pause, fast-forward and rewind each hold playback";
    ASSERT_EQ(restarts, 1) << "F1 restarts once";
    starts.push_back(1e9);
    for (size_t s = 0; s + 1 < starts.size(); s++) {
        double until = starts[s + 1];
        // a hold that follows ends the stretch where it begins
        for (const TraceLine& l : trace)
            if (l.wall > starts[s] && l.wall < until && l.source == "held") {
                until = l.wall;
                break;
            }
        std::string what = "stretch " + std::to_string(s) + " of playing";
        EXPECT_GT(expectInStep(trace, starts[s], until, what.c_str()), 0) << what;
    }
}

TEST(SyncEngine, LoopedMusicStaysInStepOverEveryPass) {
    TempDir dir;
    // the music runs past the loop point, so that every frame of a pass has music to follow
    std::string script = syncScript(dir, 4, "demo_end 3\nloop 1\n");
    std::string driver = findEngine(dir.file("sync.txt")) + "sleep 10; kill -TERM $PID; ";
    RunResult run = runDemo(dir.path, script, {"--batch"}, driver);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<TraceLine> trace = readTrace(dir.file("sync.txt"));
    ASSERT_GT(trace.size(), 10u);
    std::vector<double> starts = {trace[0].wall};
    for (size_t i = 1; i < trace.size(); i++)
        if (trace[i].demo < trace[i - 1].demo - 1.0) starts.push_back(trace[i].wall);
    ASSERT_GE(starts.size(), 3u) << "the 3 s demo loops at least twice in 10 s";
    starts.push_back(1e9);
    for (size_t s = 0; s + 1 < starts.size(); s++) {
        std::string what = "pass " + std::to_string(s);
        // the last pass may be cut short by the end of the run
        int checked = expectInStep(trace, starts[s], starts[s + 1], what.c_str());
        if (s + 2 < starts.size()) {
            EXPECT_GT(checked, 0) << what;
        }
    }
}

// What keeps the time is named on every line: the fixed step while recording (the music is not
// followed, and every step is one frame), the timer without sound.
TEST(SyncEngine, TheTraceNamesTheClockWhenNoMusicKeepsTheTime) {
    struct Case {
        const char* variables;
        const char* source;
    };
    const Case cases[] = {
        {"record 1\nrecord_fps 25\ndemo_end 1\n", "fixed"},
        {"sound 0\ndemo_end 1\n", "timer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variables);
        TempDir dir;
        RunResult run = runDemo(dir.path, syncScript(dir, 3, c.variables));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<TraceLine> trace = readTrace(dir.file("sync.txt"));
        ASSERT_GT(trace.size(), 5u);
        for (size_t i = 0; i < trace.size(); i++) {
            EXPECT_EQ(trace[i].source, c.source) << "line " << i;
            EXPECT_FALSE(trace[i].hasMusic) << "line " << i;
        }
        if (std::string(c.source) != "fixed") continue;
        for (size_t i = 1; i < trace.size(); i++) {
            EXPECT_NEAR(trace[i].demo - trace[i - 1].demo, 0.04, 1e-4) << "line " << i;
        }
    }
}

TEST(SyncEngine, ATraceThatCannotBeWrittenStopsTheEngine) {
    TempDir dir;
    RunResult run = runDemo(dir.path, syncScript(dir, 3, "demo_end 1\nsync_trace no/such/dir/sync.txt\n"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Error: Cannot write the sync trace 'no/such/dir/sync.txt'"), std::string::npos) << run.err;
}

}  // namespace
