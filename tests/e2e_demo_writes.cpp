// A demo from elsewhere touches nothing outside its directory: the sync trace it names, the frames
// it records and the links it may hold never lead a write out. Each case keeps a file outside the
// demo that must come out of the run unchanged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

const std::string PRECIOUS = "a file of the user's\n";

// A user's directory with a file in it, beside the demo's directory.
struct Outside {
    TempDir top;
    std::string demo = top.file("demo");
    std::string file = top.file("home/notes.txt");
    Outside() {
        top.write("home/notes.txt", PRECIOUS);
        mkdir(demo.c_str(), 0755);
    }
    void expectUntouched() const {
        EXPECT_EQ(readFile(file), PRECIOUS);
        struct stat info;
        EXPECT_NE(lstat(top.file("home/sync.txt").c_str(), &info), 0) << "a trace was made outside the demo";
        EXPECT_NE(lstat(top.file("home/00000000.tga").c_str(), &info), 0) << "a frame was written outside the demo";
    }
};

int lineOf(const std::string& script, const std::string& text) {
    int line = 1;
    for (size_t at = 0; at < script.size(); at = script.find('\n', at) + 1, line++)
        if (script.compare(at, text.size(), text) == 0) return line;
    return 0;
}

// The refused names give their reason: a path that leaves the directory at the script's line,
// a link in the way when the trace is opened. A name inside the directory, and "-", still work.
TEST(DemoWrites, TheSyncTraceIsWrittenInsideTheDemoOnly) {
    struct Case {
        const char* name;
        std::string trace;                   // the value of sync_trace; OUT stands for the user's file
        std::string links;                   // "link=target" made in the demo first, OUT as above
        std::string error;                   // the error's text after "Error: "; empty: the run succeeds
    } cases[] = {
        {"an absolute path", "OUT", "", "sync_trace 'OUT': an absolute path leaves the demo's directory (file './demo.kvs', line LINE)"},
        {"up and out", "../home/notes.txt", "",
         "sync_trace '../home/notes.txt': a '..' in the path leaves the demo's directory (file './demo.kvs', line LINE)"},
        {"down, then up and out", "logs/../../home/notes.txt", "",
         "sync_trace 'logs/../../home/notes.txt': a '..' in the path leaves the demo's directory"},
        {"a link at the trace's name", "sync.txt", "sync.txt=OUT",
         "Cannot write the sync trace 'sync.txt': a symbolic link is in the way, and the engine writes nothing through a link"},
        {"a link that leads nowhere yet", "sync.txt", "sync.txt=../home/sync.txt",
         "Cannot write the sync trace 'sync.txt': a symbolic link is in the way"},
        {"a linked directory", "logs/sync.txt", "logs=../home",
         "Cannot write the sync trace 'logs/sync.txt': a symbolic link is in the way"},
        {"a directory inside", "logs/sync.txt", "", ""},
        {"standard error", "-", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outside outside;
        auto place = [&](std::string text) {
            size_t at = text.find("OUT");
            return at == std::string::npos ? text : text.replace(at, 3, outside.file);
        };
        mkdir((outside.demo + "/logs").c_str(), 0755);
        if (!c.links.empty()) {
            const std::string link = c.links.substr(0, c.links.find('=')), target = place(c.links.substr(c.links.find('=') + 1));
            if (link == "logs") rmdir((outside.demo + "/logs").c_str());
            ASSERT_EQ(symlink(target.c_str(), (outside.demo + "/" + link).c_str()), 0);
        }
        const std::string script = recordingScript(0.08f, 25.0f, 64, 48) + "sync_trace " + place(c.trace) + "\n";
        RunResult run = runDemo(outside.demo, script);
        outside.expectUntouched();
        if (c.error.empty()) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            const std::string trace = c.trace == "-" ? run.err : readFile(outside.demo + "/" + c.trace);
            EXPECT_NE(trace.find("# frame wall demo music diff source gap_ms\n1 "), std::string::npos) << trace;
            continue;
        }
        std::string error = "Error: " + place(c.error);
        size_t line = error.find("LINE");
        if (line != std::string::npos) error.replace(line, 4, std::to_string(lineOf(script, "sync_trace")));
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(error + (line != std::string::npos ? "\n" : "")), std::string::npos)
            << "expected: " << error << "\n" << run.err;
    }
}

// A link among the frames is replaced by the frame, never written through; a link in place of
// the video directory stops the recording before its first frame.
TEST(DemoWrites, RecordedFramesNeverGoThroughALink) {
    struct Case {
        const char* name;
        std::string link;    // in the demo
        std::string target;  // OUT: the user's file; HOME: the user's directory
        const char* error;   // null: the recording is whole
    } cases[] = {
        {"the first frame's name", "video/00000000.tga", "OUT", nullptr},
        {"a frame's name that leads nowhere yet", "video/00000001.tga", "HOME/00000000.tga", nullptr},
        {"what a stopped run left half written", "video/00000001.tga.partial", "OUT", nullptr},
        {"the video directory", "video", "HOME",
         "Error: Cannot write frame 'video/00000000.tga': a symbolic link is in the way, and the engine writes "
         "nothing through a link\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outside outside;
        std::string target = c.target;
        if (target.rfind("OUT", 0) == 0) target.replace(0, 3, outside.file);
        if (target.rfind("HOME", 0) == 0) target.replace(0, 4, outside.top.file("home"));
        mkdir((outside.demo + "/video").c_str(), 0755);
        if (c.link == "video") rmdir((outside.demo + "/video").c_str());
        ASSERT_EQ(symlink(target.c_str(), (outside.demo + "/" + c.link).c_str()), 0);
        RunResult run = runDemo(outside.demo, recordingScript(0.08f, 25.0f, 64, 48));
        outside.expectUntouched();
        if (c.error) {
            EXPECT_EQ(run.exitCode, 1) << run.err;
            EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::string> frames = recordedFrames(outside.demo);
        ASSERT_EQ(frames.size(), 3u);
        for (const std::string& frame : frames) {
            struct stat info;
            ASSERT_EQ(lstat(frame.c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode)) << frame << " is no plain file";
            EXPECT_EQ(readTgaPicture(frame).width, 64) << frame;
        }
        struct stat info;
        EXPECT_NE(lstat((outside.demo + "/video/00000001.tga.partial").c_str(), &info), 0) << "a partial file was left";
    }
}

}  // namespace
