// The configuration dialog and the message boxes: the controls' values read from and written to the
// configuration, and the real binary driven under Xvfb with xdotool as a user would.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/config.h"
#include "e2e_support.h"
#include "kernel/engine.h"
#include "platform/dialog.h"
#include "platform/video.h"
#include "test_support.h"

namespace {

// ---- the controls' values, in process --------------------------------------------------------

// A configuration as the scripts might leave it, before the dialog.
void setConfiguration(int width, int multisampling, int panoramic, int textureDetail, int bench, int loop, int sound,
                      int fullscreen, int lowQuality) {
    setKernelDefaults();
    setVideoDefaults();
    config.gl_width = width;
    config.gl_multisampling = multisampling;
    config.gl_panoramic = panoramic;
    config.texture_detail = textureDetail;
    config.bench = bench;
    config.loop = loop;
    config.sound = sound;
    config.gl_fullscreen = fullscreen;
    config.gl_lowquality = lowQuality;
}

TEST(DialogChoices, ControlsShowTheConfiguration) {
    struct Case {
        int width, multisampling, panoramic, textureDetail, bench, loop, sound, fullscreen, lowQuality;
        DialogChoices expected;
    } cases[] = {
        // resolution by width alone; every width the list lacks shows "640x480"
        {1024, 0, 1, 5, 0, 0, 1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {800, 1, 1, 4, 0, 0, 1, 0, 0, {1, 1, 0, 1, 0, 0, 0, 1, 0}},
        {640, 2, 0, 3, 0, 0, 1, 0, 0, {2, 2, 1, 2, 0, 0, 0, 1, 0}},
        {400, 0, 0, 2, 1, 1, 0, 1, 1, {3, 0, 1, 3, 1, 1, 1, 0, 1}},
        {320, 0, 1, 0, 7, -1, 2, 5, 3, {4, 0, 0, 5, 1, 1, 0, 0, 1}},
        {1280, 0, 1, 1, 0, 0, 1, 0, 0, {2, 0, 0, 4, 0, 0, 0, 1, 0}},
        {0, 0, 1, 5, 0, 0, 1, 0, 0, {2, 0, 0, 0, 0, 0, 0, 1, 0}},
        // values no item stands for leave their list empty
        {640, 3, 1, 7, 0, 0, 1, 0, 0, {2, DIALOG_NO_ITEM, 0, DIALOG_NO_ITEM, 0, 0, 0, 1, 0}},
        {640, -1, 1, -1, 0, 0, 1, 0, 0, {2, DIALOG_NO_ITEM, 0, DIALOG_NO_ITEM, 0, 0, 0, 1, 0}},
        {640, INT_MAX, 1, INT_MIN, 0, 0, 1, 0, 0, {2, DIALOG_NO_ITEM, 0, DIALOG_NO_ITEM, 0, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        setConfiguration(c.width, c.multisampling, c.panoramic, c.textureDetail, c.bench, c.loop, c.sound,
                         c.fullscreen, c.lowQuality);
        DialogChoices got = dialogChoicesFromConfig();
        const DialogChoices& want = c.expected;
        SCOPED_TRACE("gl_width " + std::to_string(c.width) + ", texture_detail " + std::to_string(c.textureDetail));
        EXPECT_EQ(got.resolution, want.resolution);
        EXPECT_EQ(got.multisampling, want.multisampling);
        EXPECT_EQ(got.aspect, want.aspect);
        EXPECT_EQ(got.textureDetail, want.textureDetail);
        EXPECT_EQ(got.benchmark, want.benchmark);
        EXPECT_EQ(got.loop, want.loop);
        EXPECT_EQ(got.noSound, want.noSound);
        EXPECT_EQ(got.windowed, want.windowed);
        EXPECT_EQ(got.lowQuality, want.lowQuality);
    }
}

TEST(DialogChoices, StartSetsWindowAndRenderTargetsByResolutionAndLowQuality) {
    struct Case {
        int item, lowQuality, width, height, rttWidth, rttHeight;
    } cases[] = {
        {0, 0, 1024, 768, 1024, 1024}, {0, 1, 1024, 768, 1024, 512}, {1, 0, 800, 600, 1024, 1024},
        {1, 1, 800, 600, 512, 512},    {2, 0, 640, 480, 1024, 512},  {2, 1, 640, 480, 512, 256},
        {3, 0, 400, 300, 512, 512},    {3, 1, 400, 300, 256, 256},   {4, 0, 320, 240, 512, 256},
        {4, 1, 320, 240, 256, 128},
    };
    for (const Case& c : cases) {
        setConfiguration(1280, 0, 1, 5, 0, 0, 1, 0, !c.lowQuality);
        DialogChoices choices = {c.item, 0, 0, 0, 0, 0, 0, 1, c.lowQuality};
        dialogApplyChoices(&choices);
        SCOPED_TRACE("item " + std::to_string(c.item) + ", low quality " + std::to_string(c.lowQuality));
        EXPECT_EQ(config.gl_width, c.width);
        EXPECT_EQ(config.gl_height, c.height);
        EXPECT_EQ(config.gl_rttWidth, c.rttWidth);
        EXPECT_EQ(config.gl_rttHeight, c.rttHeight);
        EXPECT_EQ(config.gl_lowquality, c.lowQuality);
    }
}

TEST(DialogChoices, StartWritesEveryOtherControlAndKeepsWhatTheDialogDoesNotShow) {
    setConfiguration(640, 0, 1, 5, 0, 0, 1, 0, 0);
    config.gl_bpp = 16;
    config.demo_end = 42.5f;
    config.gl_gamma = 1.5f;
    DialogChoices choices = {2, 2, 1, 4, 1, 1, 1, 0, 0};
    dialogApplyChoices(&choices);
    EXPECT_EQ(config.gl_multisampling, 2);
    EXPECT_EQ(config.gl_panoramic, 0);
    EXPECT_EQ(config.texture_detail, 1);  // "Low"
    EXPECT_EQ(config.bench, 1);
    EXPECT_EQ(config.loop, 1);
    EXPECT_EQ(config.sound, 0);
    EXPECT_EQ(config.gl_fullscreen, 1);
    EXPECT_EQ(config.gl_bpp, 16);
    EXPECT_EQ(config.demo_end, 42.5f);
    EXPECT_EQ(config.gl_gamma, 1.5f);

    // every value a list can show comes back unchanged through the controls
    for (int width : {1024, 800, 640, 400, 320})
        for (int detail = 0; detail <= 5; detail++)
            for (int samples = 0; samples <= 2; samples++) {
                setConfiguration(width, samples, detail % 2, detail, detail % 2, samples % 2, detail % 2,
                                 samples % 2, 0);
                Config before = config;
                DialogChoices shown = dialogChoicesFromConfig();
                dialogApplyChoices(&shown);
                EXPECT_EQ(config.gl_width, before.gl_width);
                EXPECT_EQ(config.texture_detail, before.texture_detail);
                EXPECT_EQ(config.gl_multisampling, before.gl_multisampling);
                EXPECT_EQ(config.gl_panoramic, before.gl_panoramic);
                EXPECT_EQ(config.bench, before.bench);
                EXPECT_EQ(config.loop, before.loop);
                EXPECT_EQ(config.sound, before.sound);
                EXPECT_EQ(config.gl_fullscreen, before.gl_fullscreen);
            }
}

TEST(DialogChoicesDeathTest, AListWithoutSelectionIsFatal) {
    const DialogChoices complete = {2, 0, 0, 0, 0, 0, 0, 1, 0};
    for (int list = 0; list < 4; list++) {
        for (int empty : {DIALOG_NO_ITEM, 99}) {
            DialogChoices choices = complete;
            int* lists[] = {&choices.resolution, &choices.multisampling, &choices.aspect, &choices.textureDetail};
            *lists[list] = empty;
            EXPECT_EXIT(
                {
                    engine.batch = 1;
                    dialogApplyChoices(&choices);
                },
                testing::ExitedWithCode(1), "^Error: No item selected\n$")
                << "list " << list;
        }
    }
}

// ---- the real binary, driven under Xvfb -------------------------------------------------------

// Dialog units to pixels of the dialog window, at the 6 x 13 character cell of the 8-point font.
int unitsX(int units) {
    return (units * 6 + 2) / 4;
}
int unitsY(int units) {
    return (units * 13 + 4) / 8;
}

// Driver text that clicks at a point of the dialog given in dialog units. The click is sent to the
// window itself, so that a window of a test running beside this one cannot take it.
std::string clickUnits(int x, int y) {
    return "xdotool mousemove --window $WIN " + std::to_string(unitsX(x)) + " " + std::to_string(unitsY(y)) +
           " click --window $WIN 1; sleep 0.2; ";
}

// Driver text that presses keys in the window $WIN. A key that closes the window makes xdotool
// fail on the key release; that is expected.
std::string keys(const std::string& names) {
    return "xdotool key --delay 60 --window $WIN " + names + "; sleep 0.2; ";
}

// Driver text that waits for the engine's window captioned `caption` and puts its id in $WIN.
// Tests run side by side on one display and every dialog is called "Kavrel", so the window is
// picked by the process: the orvanel process under runOrvanel's shell $ENGINE.
std::string waitForWindow(const std::string& caption) {
    return "for i in $(seq 600); do p=$ENGINE; while c=$(pgrep -P $p | head -1); [ -n \"$c\" ]; do p=$c; done; "
           "case $(readlink /proc/$p/exe) in */orvanel) PID=$p; break;; esac; sleep 0.1; done; "
           "WIN=$(timeout 60 xdotool search --sync --onlyvisible --all --pid \"$PID\" --name '^" +
           caption + "$' | head -1); sleep 0.5; ";
}

// Driver text that saves the message box $WIN as an 8-bit binary PPM, raised first so that no
// other window covers it, and taken again until the box has drawn itself: a window not yet drawn
// is black, a drawn box has a grey background in its corner.
std::string captureMessageBox(const std::string& path) {
    return "for i in $(seq 40); do xdotool windowraise $WIN; sleep 0.2; import -depth 8 -window $WIN " + path +
           "; convert " + path + " -format '%[fx:p{2,2}.r>0]' info: | grep -q 1 && break; sleep 0.25; done; ";
}

// The middle of the Start and Exit buttons (99/167, 137, 58 x 14 units) and of the check boxes'
// square, a few pixels into each 10-unit-high box.
const std::string CLICK_START = clickUnits(99 + 29, 137 + 7);
const std::string CLICK_EXIT = clickUnits(167 + 29, 137 + 7);
std::string clickCheckBox(int x, int y) {
    return clickUnits(x + 4, y + 5);
}

// Driver text that clicks the OK button of the message box $WIN: centred, 12 pixels from the bottom.
const std::string CLICK_OK = "eval $(xdotool getwindowgeometry --shell $WIN); "
                             "xdotool mousemove --window $WIN $((WIDTH / 2)) $((HEIGHT - 12 - 11)) "
                             "click --window $WIN 1; ";

// A demo directory: a script that asks for the dialog, the loading section and its pictures.
struct DialogDemo {
    TempDir dir;
    explicit DialogDemo(const std::string& variables) {
        writeLoadingPictures(dir.path);
        dir.write("demo.kvs", "config_dialog 1\nrecord 1\nrecord_fps 25\n" + variables + loadingSectionScript());
    }
    RunResult run(const std::string& driver, const std::vector<std::string>& switches = {}) {
        return runOrvanel(dir.path, switches, 120, driver);
    }
};

const std::string START_UP_TRACE_END = "Scripts loaded\nScripts Loaded.\n";

// The size of the first recorded frame, which is the window's size.
std::pair<int, int> recordedSize(const std::string& dataDir) {
    std::vector<std::string> frames = recordedFrames(dataDir);
    if (frames.empty()) return {0, 0};
    Picture first = readTgaPicture(frames.front());
    return {first.width, first.height};
}

// A binary PPM (P6, 8 bits) as ImageMagick's import writes it with -depth 8.
Picture readPpmPicture(const std::string& path) {
    Picture picture;
    std::string data = readFile(path);
    int width = 0, height = 0, maximum = 0, headerLength = 0;
    if (sscanf(data.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &headerLength) != 3 || maximum != 255) {
        ADD_FAILURE() << path << ": not an 8-bit binary PPM";
        return picture;
    }
    size_t start = (size_t)headerLength + 1;  // one white-space byte ends the header
    size_t size = (size_t)width * height * 3;
    if (data.size() < start + size) {
        ADD_FAILURE() << path << ": short pixel data";
        return picture;
    }
    picture.width = width;
    picture.height = height;
    picture.rgb.assign(data.begin() + start, data.begin() + start + size);
    return picture;
}

TEST(Dialog, OpensWithTheScriptsValuesAndStartKeepsThem) {
    // 1280 is not in the list, so "640x480" is selected; Return presses Start
    DialogDemo demo("sound 0\ndemo_end 0.05\ngl_width 1280\ngl_height 1024\n");
    RunResult run = demo.run(waitForWindow("Kavrel") + keys("Return"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(START_UP_TRACE_END + "Config Dialog executed.\n"), std::string::npos) << run.err;
    EXPECT_EQ(recordedSize(demo.dir.path), std::make_pair(640, 480));
}

// A background section that covers the drawing viewport with one flat colour, so that the recorded
// frame shows where the sections draw: the render-target rectangle in low-quality mode, the 16:9
// band in normal mode.
const Rgba FLAT = {200, 120, 40, 255};

void addFlatBackground(const DialogDemo& demo) {
    // large enough that filtering blends with the clamped border only within a pixel of the edge
    writeTgaPicture(demo.dir.file("flat.tga"), 256, 256, [](int, int) { return FLAT; });
    demo.dir.write("background.kvs", "[background]\nstart 0\nend 5\nstring flat.tga\n");
}

// Checks that the first recorded frame is width x height, FLAT inside the rectangle (left, top,
// right, bottom exclusive; rows from the top) and black outside it. Filtering blends the picture's
// edge with black and the texture may be stored compressed, so the three pixels on either side of the
// edge are not looked at and the colour has some tolerance.
void expectDrawnRectangle(const std::string& dataDir, int width, int height, int left, int top, int right,
                          int bottom) {
    const int edge = 3, tolerance = 12;
    std::vector<std::string> frames = recordedFrames(dataDir);
    ASSERT_FALSE(frames.empty());
    Picture frame = readTgaPicture(frames.front());
    ASSERT_EQ(frame.width, width);
    ASSERT_EQ(frame.height, height);
    int wrong = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            bool inside = x >= left + edge && x < right - edge && y >= top + edge && y < bottom - edge;
            bool outside = x < left - edge || x >= right + edge || y < top - edge || y >= bottom + edge;
            if (!inside && !outside) continue;
            const uint8_t* p = frame.at(x, y);
            Rgba want = inside ? FLAT : Rgba{0, 0, 0, 255};
            if (abs(p[0] - want.r) > tolerance || abs(p[1] - want.g) > tolerance || abs(p[2] - want.b) > tolerance) {
                if (!wrong++) firstX = x, firstY = y;
            }
        }
    EXPECT_EQ(wrong, 0) << "first wrong pixel at " << firstX << ", " << firstY;
}

TEST(Dialog, KeyboardChoiceOf800x600WithLowQualityDrawsAt512x512) {
    // Space opens the focused resolution list, Up moves from "640x480" to "800x600", Return takes
    // it; eight Tabs reach Low quality, Space checks it, Return presses Start. The only test that
    // opens a list: an open list grabs the keyboard, which two tests side by side would fight over.
    DialogDemo demo("sound 0\ndemo_end 0.05\ngl_info 1\n");
    addFlatBackground(demo);
    RunResult run = demo.run(waitForWindow("Kavrel") + keys("space") + keys("Up Return") +
                             keys("Tab Tab Tab Tab Tab Tab Tab Tab space") + keys("Return"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("OpenGL driver information\nvendor: "), std::string::npos) << run.out;
    // an 800 x 600 window whose sections drew into its lower left 512 x 512 pixels
    expectDrawnRectangle(demo.dir.path, 800, 600, 0, 600 - 512, 512, 600);
}

TEST(Dialog, WithoutLowQuality800x600GetsRenderTargetsThatHoldTheWindow) {
    // Up on the closed list steps from "640x480" to "800x600" without opening it. The 1024 x 1024
    // render targets keep normal mode, so the sections draw into the 800 x 450 band; the script's
    // 1024 x 512 would have forced low-quality mode and a 1024 x 512 drawing area.
    DialogDemo demo("sound 0\ndemo_end 0.05\n");
    addFlatBackground(demo);
    RunResult run = demo.run(waitForWindow("Kavrel") + keys("Up") + keys("Return"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expectDrawnRectangle(demo.dir.path, 800, 600, 0, 75, 800, 525);
}

TEST(Dialog, ExitEscapeAndTheCloseBoxEndAtOnceWithCodeZero) {
    TempDir tools;
    // the close box of a window manager: a WM_DELETE_WINDOW message to the window
    std::string closer = tools.write("close.py", R"(import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x.XFlush.argtypes = [ctypes.c_void_p]
display = x.XOpenDisplay(None)
event = Event()
event.xclient.type = 33
event.xclient.window = int(sys.argv[1])
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(display, int(sys.argv[1]), 0, 0, ctypes.byref(event))
x.XFlush(display)
)");
    struct Case {
        const char* name;
        std::string actions;
    } cases[] = {
        {"Exit clicked", CLICK_EXIT},
        // a key that arrives while a loaded machine is still mapping the window is sent again
        {"Escape", "for i in 1 2 3 4 5; do xdotool key --window $WIN Escape; sleep 1; "
                   "kill -0 $ENGINE 2>/dev/null || break; done; "},
        {"Return with the focus on Exit", keys("shift+Tab") + keys("Return")},
        {"close box", "python3 " + closer + " $WIN; "},
        {"Escape after changing controls", keys("Down Tab Down") + clickCheckBox(103, 81) + keys("Escape")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogDemo demo("sound 0\ndemo_end 1\n");
        RunResult run = demo.run(waitForWindow("Kavrel") + c.actions);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // nothing of the engine ran after the dialog: no trace line, no window, no frame
        EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), START_UP_TRACE_END.size())),
                  START_UP_TRACE_END)
            << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(recordedFrames(demo.dir.path).empty());
    }
}

TEST(Dialog, TextureDetailTheListLacksNeedsAChoiceBeforeStart) {
    // texture_detail 7 leaves the list empty: Start alone is fatal, with the Error box until OK;
    // choosing an item first (Down on the closed list picks the first) lets the demo start.
    struct Case {
        const char* name;
        std::string actions;
        int exitCode;
    } cases[] = {
        {"Start at once", CLICK_START + waitForWindow("Error") + CLICK_OK, 1},
        {"an item chosen first", keys("Tab Tab Tab Down") + CLICK_START, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogDemo demo("sound 0\ndemo_end 0.05\ntexture_detail 7\ngl_width 320\ngl_height 240\n");
        RunResult run = demo.run(waitForWindow("Kavrel") + c.actions);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        bool fatal = run.err.find(START_UP_TRACE_END + "Error: No item selected\n") != std::string::npos;
        EXPECT_EQ(fatal, c.exitCode == 1) << run.err;
        EXPECT_EQ(recordedSize(demo.dir.path), c.exitCode ? std::make_pair(0, 0) : std::make_pair(320, 240));
    }
}

// The colour of a message box's icon, from a capture of the box: the disc left of the glyph.
void expectIconColour(const std::string& path, bool red) {
    Picture box = readPpmPicture(path);
    ASSERT_GT(box.width, 40);
    const uint8_t* p = box.at(12 + 5, 12 + 16);  // icon at (12, 12), 32 x 32
    if (red) EXPECT_TRUE(p[0] > 150 && p[1] < 80 && p[2] < 80) << (int)p[0] << " " << (int)p[1] << " " << (int)p[2];
    else EXPECT_TRUE(p[2] > 150 && p[0] < 80) << (int)p[0] << " " << (int)p[1] << " " << (int)p[2];
}

TEST(Dialog, BenchmarkBoxCheckedByClickShowsTheScoreBoxAtTheEnd) {
    DialogDemo demo("sound 0\ndemo_end 0.2\ngl_width 320\ngl_height 240\n");
    std::string capture = demo.dir.file("benchmark.ppm");
    std::string driver = waitForWindow("Kavrel") + clickCheckBox(103, 81) + CLICK_START + waitForWindow("Benchmark") +
                         captureMessageBox(capture) + CLICK_OK;
    RunResult run = demo.run(driver);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("\nBenchmark: Score: "), std::string::npos) << run.err;
    expectIconColour(capture, false);
}

TEST(MessageBox, FatalErrorWaitsForOkThenExitsWithCodeOne) {
    TempDir dir;
    dir.write("x.kvs", "sound 0\n[background]\nstart 0\nend 5\nbogus 1\n");
    std::string waited = dir.file("waited");
    std::string capture = dir.file("error.ppm");
    // the engine must still be there two seconds after the box appeared
    std::string driver = waitForWindow("Error") + "sleep 2; kill -0 $ENGINE && touch " + waited + "; " +
                         captureMessageBox(capture) + CLICK_OK;
    time_t started = time(nullptr);
    RunResult run = runOrvanel(dir.path, {}, 120, driver);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_GE(time(nullptr) - started, 2);
    EXPECT_EQ(access(waited.c_str(), F_OK), 0) << "the engine ended before OK was pressed";
    EXPECT_NE(run.err.find("Error: unknown section variable 'bogus' was found (file './x.kvs', line 5)\n"), std::string::npos)
        << run.err;
    expectIconColour(capture, true);
}

TEST(MessageBox, BatchShowsNeitherTheDialogNorABox) {
    // with --batch the dialog is skipped as if not asked for and a fatal error ends at once
    DialogDemo demo("sound 0\ndemo_end 0.05\ngl_width 320\ngl_height 240\n");
    RunResult run = demo.run("", {"--batch"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(START_UP_TRACE_END + "Config Dialog executed.\n"), std::string::npos) << run.err;
    EXPECT_EQ(recordedSize(demo.dir.path), std::make_pair(320, 240));

    demo.dir.write("bad.kvs", "[nosuchsection]\n");
    run = demo.run("", {"--batch"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
}

TEST(MessageBox, WithoutADisplayTheDialogIsAFatalErrorAndNoBoxWaits) {
    DialogDemo demo("sound 0\ndemo_end 0.05\n");
    std::string command = "cd '" + demo.dir.path + "' && env -u DISPLAY timeout 60 '" + ORVANEL_BINARY +
                          "' . > out.txt 2> err.txt";
    EXPECT_EQ(runCommand(command), 1);
    std::string err = readFile(demo.dir.file("err.txt"));
    EXPECT_NE(err.find(START_UP_TRACE_END + "Error: Error displaying dialog, code "), std::string::npos) << err;
}

}  // namespace
