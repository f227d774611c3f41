// Writing inside the demo's directory: which paths are refused, and that no part of a path is
// followed through a link or blocks on a FIFO.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/demo_write.h"
#include "test_support.h"

namespace {

TEST(DemoWrite, PathsThatLeaveTheDirectoryAreRefused) {
    struct Case {
        const char* path;
        bool refused;
    } cases[] = {
        {"", true},          {"/tmp/x", true},   {"..", true},         {"../x", true},    {"a/../../x", true},
        {"a/..", true},      {"a//../x", true},  {"x", false},         {"./x", false},    {"a/b/c.txt", false},
        {"...", false},      {"..x", false},     {"x..", false},       {"a/..b/c", false}, {"a//b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(demoWritePathProblem(c.path) != nullptr, c.refused) << "'" << c.path << "'";
    EXPECT_NE(demoWritePathProblem(std::string(600, 'a').c_str()), nullptr);
}

// Each case opens `path` in a demo directory holding: logs/ (a real directory), out -> a
// directory outside, trace.txt -> a file outside, pipe (a FIFO with no reader).
TEST(DemoWrite, OpensNeverFollowALinkNorWaitOnAFifo) {
    TempDir demo, elsewhere;
    elsewhere.write("kept.txt", "kept");
    demo.write("logs/old.txt", "old");
    ASSERT_EQ(symlink(elsewhere.path.c_str(), demo.file("out").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.file("kept.txt").c_str(), demo.file("trace.txt").c_str()), 0);
    ASSERT_EQ(mkfifo(demo.file("pipe").c_str(), 0644), 0);
    ScopedChdir inside(demo.path);
    struct Case {
        const char* path;
        int error;  // 0: opened
    } cases[] = {
        {"logs/new.txt", 0}, {"./logs/old.txt", 0}, {"fresh.txt", 0}, {"trace.txt", ELOOP}, {"out/new.txt", ELOOP},
        {"out/kept.txt", ELOOP}, {"pipe", EINVAL}, {"../x", EINVAL}, {"missing/x.txt", ENOENT}, {"logs/", EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        errno = 0;
        int fd = demoWriteOpen(c.path, O_CREAT | O_TRUNC);
        if (c.error == 0) {
            ASSERT_GE(fd, 0) << strerror(errno);
            EXPECT_EQ(write(fd, "new", 3), 3);
            close(fd);
            EXPECT_EQ(readFile(demo.file(c.path)), "new");
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.error) << strerror(errno);
        }
    }
    EXPECT_EQ(readFile(elsewhere.file("kept.txt")), "kept");
    struct stat info;
    EXPECT_NE(stat(elsewhere.file("new.txt").c_str(), &info), 0);

    // the directory a recording writes into: made when missing, refused when a link
    int video = demoWriteOpenDirectory("video", 1);
    ASSERT_GE(video, 0) << strerror(errno);
    close(video);
    EXPECT_EQ(demoWriteOpenDirectory("out", 1), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(demoWriteOpenDirectory("logs/old.txt", 0), -1);
    EXPECT_EQ(errno, ENOTDIR);
}

}  // namespace
