// Fuzz target: the file layer over an archive given as input. The input becomes "data.dat"; the
// target lists it, opens every member through "data/MEMBER" as the engine's readers name them,
// reads each whole, then seeks the ways the readers do (music: to the end for the size and back;
// 3DS: forward from the current position; LWO2: absolute and relative, with fileTell).
#include <stdio.h>
#include <string.h>

#include "fuzz_support.h"
#include "platform/file.h"

#define FUZZ_ARCHIVE_MEMBERS 64  // members visited per input, so that a huge listing stays quick

static void fuzzArchiveMember(const char* member) {
    char path[FILE_MAX_PATH + 1];
    if (snprintf(path, sizeof path, "%s", fuzzPath("data/")) >= (int)sizeof path) return;
    size_t used = strlen(path);
    if (snprintf(path + used, sizeof path - used, "%s", member) >= (int)(sizeof path - used)) return;
    FileHandle* file = fileOpen(path, "rb");
    if (!file) return;
    static char buffer[1 << 16];
    long size = fileSeek(file, 0, 2);
    fileSeek(file, 0, 0);
    long total = 0;
    size_t got;
    while ((got = fileRead(buffer, 1, sizeof buffer, file)) > 0) total += (long)got;
    (void)size;
    fileSeek(file, 0, 0);
    fileRead(buffer, 6, 1, file);
    fileSeek(file, 10, 1);
    long here = fileTell(file);
    fileSeek(file, here / 2, 0);
    fileRead(buffer, 1, 100, file);
    fileSeek(file, -3, 1);
    fileSeek(file, -1, 2);
    fileRead(buffer, 1, 4, file);
    fileSeek(file, total + 1, 0);  // beyond the end: refused
    fileClose(file);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FUZZ_GUARDED({
        fuzzWriteFile("data.dat", data, size);
        DirListing* dir = dirOpen(fuzzPath("data"));
        if (dir) {
            int visited = 0;
            while (const char* name = dirRead(dir)) {
                if (visited++ >= FUZZ_ARCHIVE_MEMBERS) break;
                // the name lives in the listing; the member open reads the archive anew
                char member[FILE_MAX_PATH + 1];
                snprintf(member, sizeof member, "%s", name);
                fuzzArchiveMember(member);
            }
            dirClose(dir);
        }
        // a name that no member has, and one under a directory path
        fuzzArchiveMember("no/such/member");
    });
    return 0;
}
