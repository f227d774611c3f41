// Helpers shared by the tests: temporary directories, files and archives made at test time.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

// A fresh empty directory under the system's temporary directory; removed by the destructor.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    // Writes `content` to path/relative, creating the directories on the way; returns the full path.
    std::string write(const std::string& relative, const std::string& content) const;
    std::string file(const std::string& relative) const { return path + "/" + relative; }
};

// `text` with the characters that regular expressions give a meaning escaped, for death tests.
std::string regexQuote(const std::string& text);

// Runs a shell command and returns its exit status (-1 if it could not run).
int runCommand(const std::string& command);

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);

// Changes the working directory for the scope of the object.
struct ScopedChdir {
    std::string previous;
    explicit ScopedChdir(const std::string& dir);
    ~ScopedChdir();
};

struct Rgba {
    uint8_t r, g, b, a;
};

// Writes an uncompressed TGA (24 bits, or 32 with `alpha`), top row first, creating directories;
// pixel(x, y) is asked for column x of row y, row 0 at the top.
void writeTgaPicture(const std::string& path, int width, int height, const std::function<Rgba(int, int)>& pixel,
                     bool alpha = false);
