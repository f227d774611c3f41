// Temporary directories and files for the tests.
#include "test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

// Makes every directory prefix of `path` that ends at a '/', outermost first; starting at index 1
// skips the empty prefix of an absolute path. For "/tmp/a/b.txt" it makes "/tmp" then "/tmp/a",
// and mkdir failures on existing directories are ignored.
static void makeParentDirectories(const std::string& path) {
    for (size_t i = 1; i < path.size(); i++)
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvanel-test-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so `pattern` must be writable; on failure `path` stays
    // empty and the destructor removes nothing.
    char* made = mkdtemp(&pattern[0]);
    path = made ? made : "";
}

TempDir::~TempDir() {
    // Setting ORVANEL_KEEP_TEST_DIRS leaves the directory in place for inspection.
    if (!path.empty() && !getenv("ORVANEL_KEEP_TEST_DIRS")) runCommand("rm -rf '" + path + "'");
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
    std::string full = file(relative);
    makeParentDirectories(full);
    std::ofstream out(full, std::ios::binary);
    out << content;
    return full;
}

std::string regexQuote(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Each metacharacter gets a backslash before it, so "a.b" becomes "a\.b".
        if (strchr("\\^$.|?*+()[]{}", c)) out += '\\';
        out += c;
    }
    return out;
}

int runCommand(const std::string& command) {
    int status = system(command.c_str());
    // -1 also covers a child ended by a signal; otherwise it is the child's exit code.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

ScopedChdir::ScopedChdir(const std::string& dir) {
    char buffer[4096];
    // When getcwd fails, the destructor changes to "." and so stays where it is.
    previous = getcwd(buffer, sizeof buffer) ? buffer : ".";
    if (chdir(dir.c_str()) != 0) perror("chdir");
}

ScopedChdir::~ScopedChdir() {
    if (chdir(previous.c_str()) != 0) perror("chdir");
}

void writeTgaPicture(const std::string& path, int width, int height, const std::function<Rgba(int, int)>& pixel,
                     bool alpha) {
    makeParentDirectories(path);
    // Header: byte 2 = 2 means uncompressed true colour; width and height are little-endian, so
    // 300 gives bytes 0x2C, 0x01.
    std::string data(18, '\0');
    data[2] = 2;
    data[12] = (char)(width & 0xFF);
    data[13] = (char)(width >> 8);
    data[14] = (char)(height & 0xFF);
    data[15] = (char)(height >> 8);
    data[16] = alpha ? 32 : 24;
    data[17] = (char)(0x20 | (alpha ? 8 : 0));  // first row at the top
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            Rgba p = pixel(x, y);
            // TGA stores each pixel in blue, green, red (alpha) order.
            data += (char)p.b;
            data += (char)p.g;
            data += (char)p.r;
            if (alpha) data += (char)p.a;
        }
    std::ofstream(path, std::ios::binary) << data;
}
