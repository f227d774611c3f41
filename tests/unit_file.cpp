// File layer: path resolution over real files and zip archives, reading, seeking, listings, pictures.
#include <dirent.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include "platform/file.h"
#include "test_support.h"

namespace {

enum ZipMethod { ZIP_STORED, ZIP_DEFLATED, ZIP_BZIP2 };

struct ZipEntry {
    std::string name;  // a name ending in '/' makes a directory entry
    std::string data;
    ZipMethod method;
};

struct ZipArchive {
    std::string path;  // relative to the temporary directory
    std::vector<ZipEntry> entries;
};

// Writes zip archives with python3's zipfile, entries in the given (directory) order; one
// interpreter start for all of them.
void writeZips(const TempDir& dir, const std::vector<ZipArchive>& archives) {
    std::string manifest;
    int source = 0;
    for (const ZipArchive& archive : archives) {
        dir.write(archive.path, "");  // creates the directories on the way
        for (const ZipEntry& entry : archive.entries) {
            std::string data = dir.write(".zipmaker/" + std::to_string(source++), entry.data);
            manifest += dir.file(archive.path) + "\t" + entry.name + "\t" + "sdb"[entry.method] + "\t" + data + "\n";
        }
    }
    dir.write(".zipmaker/manifest", manifest);
    std::string script = dir.write(".zipmaker/make.py",
        "import sys, zipfile\n"
        "methods = {'s': zipfile.ZIP_STORED, 'd': zipfile.ZIP_DEFLATED, 'b': zipfile.ZIP_BZIP2}\n"
        "archives = {}\n"
        "for line in open(sys.argv[1], encoding='utf-8').read().splitlines():\n"
        "    path, name, method, data = line.split('\\t')\n"
        "    archives.setdefault(path, []).append((name, method, data))\n"
        "for path, entries in archives.items():\n"
        "    with zipfile.ZipFile(path, 'w') as z:\n"
        "        for name, method, data in entries:\n"
        "            info = zipfile.ZipInfo(name)\n"
        "            info.compress_type = methods[method]\n"
        "            z.writestr(info, open(data, 'rb').read())\n");
    std::string command = "python3 '" + script + "' '" + dir.file(".zipmaker/manifest") + "'";
    ASSERT_EQ(runCommand(command), 0) << command;
    runCommand("rm -rf '" + dir.file(".zipmaker") + "'");
}

void writeZip(const TempDir& dir, const std::string& relative, const std::vector<ZipEntry>& entries) {
    writeZips(dir, {{relative, entries}});
}

// Bytes that deflate well but not trivially, long enough to span several 32 KB buffers.
std::string patternBytes(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; i++) data[i] = (char)((i * 7) ^ (i >> 8) ^ (i % 251));
    return data;
}

// Reads everything left in the file; `limit` guards against a reader that never ends.
std::string readAll(FileHandle* file, size_t limit = 1 << 22) {
    std::string data;
    char buffer[4096];
    size_t got;
    while (data.size() < limit && (got = fileRead(buffer, 1, sizeof buffer, file)) > 0)
        data.append(buffer, got);
    return data;
}

// The whole content of `path` through the layer, or "<null>" when it does not open.
std::string contentOf(const std::string& path, const char* mode = "rb") {
    FileHandle* file = fileOpen(path.c_str(), mode);
    if (!file) return "<null>";
    std::string data = readAll(file);
    fileClose(file);
    return data;
}

int openDescriptorCount() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir && readdir(dir)) count++;
    if (dir) closedir(dir);
    return count;
}

std::vector<std::string> listingOf(const char* path) {
    std::vector<std::string> names;
    DirListing* listing = dirOpen(path);
    if (!listing) return {"<null>"};
    while (const char* name = dirRead(listing)) names.push_back(name);
    EXPECT_EQ(dirRead(listing), nullptr);  // stays at the end
    dirClose(listing);
    return names;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Resolution

class FileResolveTest : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        dir.write("data/real.txt", "real file");
        dir.write("data/scenes/city.3ds", "real city");
        // a corrupt first candidate ends the search
        dir.write("broken.dat", "this is no zip archive, just some text standing where one should be");
        // a directory that carries an archive's name is no archive
        dir.write("folder.dat/placeholder", "");
        writeZips(dir, {
            {"data/scenes.zip", {
                {"city.3ds", "zipped city", ZIP_STORED},
                {"tower.3ds", "zipped tower", ZIP_DEFLATED},
            }},
            {"data.dat", {
                {"real.txt", "member shadowed by the real file", ZIP_STORED},
                {"only_dat.txt", "from data.dat", ZIP_DEFLATED},
                {"fonts/", "", ZIP_STORED},
                {"fonts/font.tga", "font bytes", ZIP_STORED},
                {"scenes/tower.3ds", "tower from data.dat", ZIP_STORED},
                {"scenes/bridge.3ds", "bridge from data.dat", ZIP_STORED},
                {"deep/er/file.bin", "three levels down", ZIP_DEFLATED},
                {"packed.bz2", "bzip2 is not read", ZIP_BZIP2},
                {"twice.txt", "first of two", ZIP_STORED},
                {"TWICE.TXT", "second of two", ZIP_STORED},
            }},
            {"data.zip", {
                {"only_zip.txt", "from data.zip", ZIP_STORED},
                {"real.txt", "from data.zip", ZIP_STORED},
            }},
            // extension order: .dat before .DAT before .zip
            {"order.DAT", {{"a.txt", "from order.DAT", ZIP_STORED}}},
            {"order.zip", {{"b.txt", "from order.zip", ZIP_STORED}}},
            {"broken.zip", {{"x.txt", "never reached", ZIP_STORED}}},
            {"folder.zip", {{"x.txt", "from folder.zip", ZIP_STORED}}},
            // an archive whose name has no extension can be listed but not opened into
            {"plain", {{"x.txt", "inside plain", ZIP_STORED}}},
        });
    }
};

TEST_F(FileResolveTest, FollowsRealFileThenNearestArchiveOrder) {
    ScopedChdir cd(dir.path);
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"data/real.txt", "real file"},               // a real file shadows the member
        {"data/only_dat.txt", "from data.dat"},       // deflated member
        {"data/only_zip.txt", "<null>"},              // data.dat is found first and decides
        {"data/Fonts/FONT.TGA", "font bytes"},        // member paths ignore case
        {"data/twice.txt", "first of two"},           // first caseless match in directory order
        {"data/TWICE.txt", "first of two"},
        {"DATA/fonts/font.tga", "<null>"},            // archive names follow the file system's case
        {"data/scenes/city.3ds", "real city"},        // real directory first
        {"data/scenes/tower.3ds", "zipped tower"},    // then the archive beside it
        {"data/scenes/bridge.3ds", "<null>"},         // scenes.zip decides, data.dat is not asked
        {"data/deep/er/file.bin", "three levels down"},
        {"data/packed.bz2", "<null>"},                // neither stored nor deflated
        {"data/missing.txt", "<null>"},
        {"data/fonts", "<null>"},                     // a member path naming no entry
        {"order/a.txt", "from order.DAT"},
        {"order/b.txt", "<null>"},                    // order.DAT wins over order.zip
        {"broken/x.txt", "<null>"},                   // broken.dat opens first and is no zip
        {"folder/x.txt", "from folder.zip"},          // the directory folder.dat is skipped
        {"plain/x.txt", "<null>"},
        {"data.dat/only_dat.txt", "<null>"},          // looks for data.dat.dat and the like
        {"data", "<null>"},                           // a directory is not a file
        {"nofile", "<null>"},
        {"", "<null>"},
    };
    for (const Case& c : cases) EXPECT_EQ(contentOf(c.path), c.expected) << c.path;
}

TEST_F(FileResolveTest, AbsolutePathsResolveTheSameWay) {
    EXPECT_EQ(contentOf(dir.file("data/real.txt")), "real file");
    EXPECT_EQ(contentOf(dir.file("data/Fonts/FONT.TGA")), "font bytes");
    EXPECT_EQ(contentOf(dir.file("data/scenes/tower.3ds")), "zipped tower");
    EXPECT_EQ(contentOf(dir.file("data/scenes/bridge.3ds")), "<null>");
}

TEST_F(FileResolveTest, OpensLeaveNoDescriptorBehind) {
    ScopedChdir cd(dir.path);
    int before = openDescriptorCount();
    const char* paths[] = {"data/real.txt", "data/only_dat.txt", "data/only_zip.txt", "data/packed.bz2",
                           "broken/x.txt", "folder/x.txt", "data/scenes/tower.3ds", "data/missing.txt"};
    for (int round = 0; round < 3; round++)
        for (const char* path : paths) contentOf(path);
    for (const char* path : {"data", "data.dat", "broken", "plain", "nothing"}) {
        DirListing* listing = dirOpen(path);
        while (listing && dirRead(listing)) {
        }
        dirClose(listing);
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(FileOpen, EachMemberHandleReadsOnItsOwn) {
    TempDir dir;
    std::string a = patternBytes(70000), b = std::string(50000, 'b') + "end";
    writeZip(dir, "pack.dat", {{"a.bin", a, ZIP_DEFLATED}, {"b.bin", b, ZIP_DEFLATED}, {"c.bin", a, ZIP_STORED}});
    ScopedChdir cd(dir.path);
    FileHandle* first = fileOpen("pack/a.bin", "rb");
    FileHandle* second = fileOpen("pack/b.bin", "rb");
    FileHandle* third = fileOpen("pack/c.bin", "rb");
    ASSERT_TRUE(first && second && third);
    std::string gotA, gotB, gotC;
    char buffer[1000];
    size_t n;
    // interleaved reads must not disturb each other's position in the shared archive file
    while (true) {
        bool any = false;
        if ((n = fileRead(buffer, 1, 1000, first)) > 0) gotA.append(buffer, n), any = true;
        if ((n = fileRead(buffer, 1, 700, second)) > 0) gotB.append(buffer, n), any = true;
        if ((n = fileRead(buffer, 1, 300, third)) > 0) gotC.append(buffer, n), any = true;
        if (!any) break;
    }
    EXPECT_TRUE(gotA == a);
    EXPECT_TRUE(gotB == b);
    EXPECT_TRUE(gotC == a);
    fileClose(first);
    fileClose(second);
    fileClose(third);
}

TEST(FileOpen, PathLengthLimitCountsEveryCharacter) {
    TempDir dir;
    ScopedChdir cd(dir.path);
    // directories of 100 characters, then a file name that brings the path to 507 or 508
    std::string prefix;
    for (int i = 0; i < 4; i++) prefix += std::string(100, 'a' + i) + "/";
    std::string atLimit = prefix + std::string(FILE_MAX_PATH - prefix.size(), 'x');
    std::string overLimit = prefix + std::string(FILE_MAX_PATH + 1 - prefix.size(), 'y');
    dir.write(atLimit, "fits");
    dir.write(overLimit, "too long");
    ASSERT_EQ(atLimit.size(), 507u);
    EXPECT_EQ(contentOf(atLimit), "fits");
    EXPECT_EQ(contentOf(overLimit), "<null>");
    EXPECT_EQ(readFile(dir.file(overLimit)), "too long");  // the file is there, only the layer refuses

    // the same limit holds for members: the archive name is then the path's prefix plus an extension
    std::string memberPath = prefix + std::string(FILE_MAX_PATH - prefix.size(), 'm');
    writeZip(dir, prefix.substr(0, prefix.size() - 1) + ".zip",
             {{std::string(FILE_MAX_PATH - prefix.size(), 'm'), "member", ZIP_STORED},
              {std::string(FILE_MAX_PATH + 1 - prefix.size(), 'm'), "member", ZIP_STORED}});
    EXPECT_EQ(contentOf(memberPath), "member");
    EXPECT_EQ(contentOf(memberPath + "m"), "<null>");
}

TEST(FileOpen, CrLfBytesComeBackUnchanged) {
    TempDir dir;
    const std::string text = "[image]\r\nstart 2\r\nend 6\r\n\r\nlast\r";
    dir.write("real.kvs", text);
    writeZip(dir, "pack.dat", {{"stored.kvs", text, ZIP_STORED}, {"deflated.kvs", text, ZIP_DEFLATED}});
    ScopedChdir cd(dir.path);
    for (const char* path : {"real.kvs", "pack/stored.kvs", "pack/deflated.kvs"}) {
        for (const char* mode : {"rt", "rb", "r"}) {
            // byte by byte, as the script reader does
            FileHandle* file = fileOpen(path, mode);
            ASSERT_NE(file, nullptr) << path;
            std::string got;
            char c;
            while (fileRead(&c, 1, 1, file) == 1) got += c;
            fileClose(file);
            EXPECT_EQ(got, text) << path << " " << mode;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Reading and seeking

class FileSourcesTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string content = patternBytes(100000);
    const char* sources[3] = {"real.bin", "pack/stored.bin", "pack/deflated.bin"};
    void SetUp() override {
        dir.write("real.bin", content);
        writeZip(dir, "pack.zip",
                 {{"stored.bin", content, ZIP_STORED}, {"deflated.bin", content, ZIP_DEFLATED}});
    }
};

TEST_F(FileSourcesTest, SeeksInEveryDirection) {
    ScopedChdir cd(dir.path);
    const long size = (long)content.size();
    // expected position after each step; -1 means the seek fails and the position stays
    struct Step {
        long offset;
        int origin;
        long member;
        long real;  // real files may be positioned beyond their end
    } steps[] = {
        // every step is followed by a read of up to 16 bytes, which the next position includes
        {1000, 0, 1000, 1000},
        {70000, 1, 71016, 71016},              // forward past several inflate buffers
        {-60000, 1, 11032, 11032},             // backward: inflation restarts
        {-11048, 1, 0, 0},
        {-17, 1, -1, -1},                      // before the start
        {-5, 1, 27, 27},                       // a short step back
        {-10, 2, size - 10, size - 10},
        {0, 2, size, size},
        {-size, 2, 0, 0},
        {-size - 1, 2, -1, -1},
        {5, 0, 5, 5},
        {size + 1, 0, -1, size + 1},           // beyond the end
        {1, 2, -1, size + 1},
        {size, 0, size, size},
        {-1, 0, -1, -1},
        {-50000, 1, 50000, 50000},
        {0, 1, 50016, 50016},
        {40000, 1, 90032, 90032},
        {3, 7, -1, -1},                        // no such origin
        {99999, 0, 99999, 99999},
        {-99998, 2, 2, 2},
        {10000, 1, 10018, 10018},
        {size - 10034, 1, size, size},         // exactly to the end from the current position
        {1, 1, -1, size + 1},
    };
    for (const char* source : sources) {
        bool isReal = strcmp(source, "real.bin") == 0;
        FileHandle* file = fileOpen(source, "rb");
        ASSERT_NE(file, nullptr) << source;
        long position = 0;
        for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++) {
            long expected = isReal ? steps[i].real : steps[i].member;
            SCOPED_TRACE(std::string(source) + " step " + std::to_string(i));
            EXPECT_EQ(fileSeek(file, steps[i].offset, steps[i].origin), expected);
            if (expected >= 0) position = expected;
            ASSERT_EQ(fileTell(file), position);
            // the bytes at the new position prove where the reader really is
            char got[16];
            size_t read = fileRead(got, 1, sizeof got, file);
            size_t available = position < size ? (size_t)(size - position) : 0;
            ASSERT_EQ(read, std::min(sizeof got, available));
            EXPECT_EQ(std::string(got, read), content.substr(std::min((size_t)position, content.size()), read));
            position += (long)read;
            ASSERT_EQ(fileTell(file), position);
        }
        fileClose(file);
    }
}

// Read system calls of this process so far (/proc/self/io), or -1 where the system does not tell.
long readSystemCalls() {
    std::string io = readFile("/proc/self/io");
    size_t at = io.find("syscr: ");
    return at == std::string::npos ? -1 : atol(io.c_str() + at + 7);
}

// Reads of every size, mixed with short steps back and forth, as the line readers and decoders
// make them: the bytes and positions are the file's, and one-byte reads cost no system call each.
TEST_F(FileSourcesTest, MixedReadsAndStepsMatchTheBytesWithFewSystemCalls) {
    ScopedChdir cd(dir.path);
    const size_t sizes[] = {1, 1, 7, 1, 20000, 3, 1, 16384, 16383, 1, 2, 5000};
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        FileHandle* file = fileOpen(source, "rb");
        ASSERT_NE(file, nullptr);
        size_t position = 0;
        for (int round = 0; position < content.size(); round++) {
            size_t want = sizes[round % (sizeof sizes / sizeof sizes[0])];
            std::string got(want, '\0');
            size_t read = fileRead(&got[0], 1, want, file);
            ASSERT_EQ(read, std::min(want, content.size() - position)) << round;
            ASSERT_TRUE(got.substr(0, read) == content.substr(position, read)) << round;
            position += read;
            ASSERT_EQ(fileTell(file), (long)position);
            if (round % 3 == 1 && position >= 2) {  // one step back, as the line reader does after a CR
                ASSERT_EQ(fileSeek(file, -2, 1), (long)position - 2);
                position -= 2;
            }
        }
        fileClose(file);
    }
    long before = readSystemCalls();
    if (before < 0) return;
    FileHandle* file = fileOpen("real.bin", "rb");
    ASSERT_NE(file, nullptr);
    char c;
    size_t bytes = 0;
    while (bytes < 50000 && fileRead(&c, 1, 1, file) == 1) bytes++;
    fileClose(file);
    EXPECT_LT(readSystemCalls() - before, 20) << "50000 one-byte reads";
}

TEST_F(FileSourcesTest, SizeThenWholeReadAsTheMusicLoaderDoes) {
    ScopedChdir cd(dir.path);
    for (const char* source : sources) {
        FileHandle* file = fileOpen(source, "rb");
        ASSERT_NE(file, nullptr) << source;
        long size = fileSeek(file, 0, 2);
        EXPECT_EQ(size, (long)content.size()) << source;
        EXPECT_EQ(fileSeek(file, 0, 0), 0) << source;
        std::string data(size + 10, '\0');
        EXPECT_EQ(fileRead(&data[0], size, 1, file), 1u) << source;
        data.resize(size);
        EXPECT_TRUE(data == content) << source;
        EXPECT_EQ(fileRead(&data[0], 1, 1, file), 0u) << source;  // at the end
        fileClose(file);
    }
}

TEST(FileRead, CountsWholeItems) {
    TempDir dir;
    dir.write("ten.bin", "0123456789");
    writeZip(dir, "pack.dat", {{"ten.bin", "0123456789", ZIP_DEFLATED}, {"ten2.bin", "0123456789", ZIP_STORED}});
    ScopedChdir cd(dir.path);
    struct Case {
        size_t size, count;
        size_t items;
        long position;  // after the read
    } cases[] = {
        {1, 100, 10, 10},
        {4, 3, 2, 10},   // 10 bytes read: two whole items, the partial third is consumed
        {10, 1, 1, 10},
        {11, 1, 0, 10},
        {3, 2, 2, 6},
        {2, 0, 0, 0},
        {0, 5, 0, 0},    // an item size of 0 reads nothing
    };
    for (const char* path : {"ten.bin", "pack/ten.bin", "pack/ten2.bin"}) {
        for (const Case& c : cases) {
            FileHandle* file = fileOpen(path, "rb");
            ASSERT_NE(file, nullptr) << path;
            char buffer[128] = {};
            EXPECT_EQ(fileRead(buffer, c.size, c.count, file), c.items) << path << " " << c.size << "x" << c.count;
            EXPECT_EQ(fileTell(file), c.position) << path << " " << c.size << "x" << c.count;
            EXPECT_EQ(std::string(buffer, c.position), std::string("0123456789").substr(0, c.position));
            fileClose(file);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged archives

TEST(FileDamage, TruncatedArchivesFailOrReadAPrefix) {
    TempDir dir;
    std::string a = patternBytes(1000), b = "plain text";
    writeZip(dir, "good.zip", {{"a.bin", a, ZIP_DEFLATED}, {"b.txt", b, ZIP_STORED}});
    std::string archive = readFile(dir.file("good.zip"));
    ASSERT_GT(archive.size(), 100u);
    ScopedChdir cd(dir.path);
    int opened = 0;
    for (size_t length = 0; length < archive.size(); length++) {
        dir.write("cut.dat", archive.substr(0, length));
        for (const auto& member : {std::make_pair("cut/a.bin", a), std::make_pair("cut/b.txt", b)}) {
            std::string got = contentOf(member.first);
            if (got == "<null>") continue;
            opened++;
            // whatever comes out is the member's own bytes, never more
            EXPECT_LE(got.size(), member.second.size()) << length;
            EXPECT_TRUE(got == member.second.substr(0, got.size())) << member.first << " cut at " << length;
        }
        std::vector<std::string> names = listingOf("cut");
        EXPECT_LE(names.size(), 2u) << length;
    }
    EXPECT_LT(opened, 10);  // only cuts inside the last record can leave the directory readable
}

TEST(FileDamage, CorruptBytesGiveFailedOpensOrShortReads) {
    TempDir dir;
    std::string a = patternBytes(700), b = "plain text, stored";
    writeZip(dir, "good.zip", {{"a.bin", a, ZIP_DEFLATED}, {"b.txt", b, ZIP_STORED}});
    std::string archive = readFile(dir.file("good.zip"));
    ScopedChdir cd(dir.path);
    int before = openDescriptorCount();
    int opened = 0;
    for (size_t at = 0; at < archive.size(); at++) {
        for (unsigned char flip : {0xFFu, 0x80u}) {
            std::string damaged = archive;
            damaged[at] = (char)(damaged[at] ^ flip);
            dir.write("bad.dat", damaged);
            for (const char* path : {"bad/a.bin", "bad/b.txt"}) {
                FileHandle* file = fileOpen(path, "rb");
                if (!file) continue;
                opened++;
                // reaching the end may fail on damaged data, but then nothing moves
                long size = fileSeek(file, 0, 2);
                if (size < 0) {
                    EXPECT_EQ(fileTell(file), 0) << path << " flip at " << at;
                }
                EXPECT_EQ(fileSeek(file, 0, 0), 0) << path << " flip at " << at;
                std::string got = readAll(file, 1 << 20);
                EXPECT_EQ(fileTell(file), (long)got.size()) << path << " flip at " << at;
                // a member never yields more than its directory entry announces
                if (size >= 0) {
                    EXPECT_LE((long)got.size(), size) << path << " flip at " << at;
                }
                fileSeek(file, (long)got.size() / 2, 0);
                fileSeek(file, 1, 0);
                fileClose(file);
            }
            listingOf("bad");
        }
    }
    EXPECT_GT(opened, 0);  // most flips touch member data, not the directory, and still open
    EXPECT_EQ(openDescriptorCount(), before);
}

// Each kind of damage ends in one warning that names the archive, the member and a reason,
// and the open fails; an archive that is whole but lacks the member says nothing.
TEST(FileDamage, DamagedArchiveIsNamedInOneWarning) {
    TempDir dir;
    std::string deflated = patternBytes(3000), stored = patternBytes(2000).substr(500);
    writeZip(dir, "good.zip", {{"pics/a.bin", deflated, ZIP_DEFLATED}, {"pics/b.bin", stored, ZIP_STORED}});
    const std::string archive = readFile(dir.file("good.zip"));
    auto flipped = [&](size_t at) {
        std::string damaged = archive;
        damaged[at] = (char)(damaged[at] ^ 0x55);
        return damaged;
    };
    const size_t storedAt = archive.find(stored);
    ASSERT_NE(storedAt, std::string::npos);
    const size_t deflatedAt = 30 + strlen("pics/a.bin");  // the first member's data follows its local header
    struct Case {
        const char* name;
        std::string bytes;
        const char* member;
        const char* reason;  // part of the reason, or "" for any
    } cases[] = {
        {"truncated", archive.substr(0, archive.size() / 2), "pics/a.bin", ""},
        {"truncated in its directory", archive.substr(0, archive.size() - 30), "pics/b.bin", ""},
        {"flipped byte in a stored member", flipped(storedAt + 700), "pics/b.bin", "CRC mismatch"},
        {"flipped byte in a deflated member", flipped(deflatedAt + 40), "pics/a.bin", ""},
        {"text named data.dat", "this is a text file, not an archive\n", "pics/a.bin", ""},
    };
    ScopedChdir cd(dir.path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("data.dat", c.bytes);
        testing::internal::CaptureStderr();
        std::string got = contentOf(std::string("data/") + c.member);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, "<null>");
        std::string expected = std::string("Damaged archive 'data.dat', member '") + c.member + "': ";
        size_t at = err.find(expected);
        ASSERT_NE(at, std::string::npos) << err;
        EXPECT_EQ(err.find("Warning:"), err.rfind("Warning:")) << "one warning only: " << err;
        std::string reason = err.substr(at + expected.size());
        EXPECT_GT(reason.size(), 3u) << err;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << err;
    }
    dir.write("data.dat", archive);
    testing::internal::CaptureStderr();
    EXPECT_EQ(contentOf("data/pics/a.bin"), deflated);
    EXPECT_EQ(contentOf("data/pics/B.BIN"), stored);
    EXPECT_EQ(contentOf("data/pics/none.bin"), "<null>");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FileDamage, OversizedEntryReadsShort) {
    TempDir dir;
    std::string data = patternBytes(5000);
    writeZip(dir, "good.zip", {{"a.bin", data, ZIP_STORED}, {"b.bin", data, ZIP_DEFLATED}});
    std::string archive = readFile(dir.file("good.zip"));
    // raise the uncompressed size in every central directory entry (offset 24 of "PK\1\2")
    for (size_t at = archive.find("PK\1\2"); at != std::string::npos; at = archive.find("PK\1\2", at + 4)) {
        archive[at + 24] = 0;
        archive[at + 25] = 0;
        archive[at + 26] = 0x10;  // one megabyte
    }
    dir.write("big.dat", archive);
    ScopedChdir cd(dir.path);
    for (const char* path : {"big/a.bin", "big/b.bin"}) {
        FileHandle* file = fileOpen(path, "rb");
        if (!file) continue;  // refusing the member outright is just as sound
        std::string got = readAll(file, 4 << 20);
        EXPECT_LT(got.size(), (size_t)(1 << 20)) << path;
        EXPECT_EQ(got.substr(0, std::min(got.size(), data.size())), data.substr(0, std::min(got.size(), data.size())));
        fileClose(file);
    }
}

// ---------------------------------------------------------------------------------------------
// Directory listings

TEST(DirListing, RealDirectoryGivesBareNamesInNameOrder) {
    TempDir dir;
    dir.write("data/intro.kvs", "");
    dir.write("data/sub/deeper.kvs", "");
    writeZip(dir, "data/pack.dat", {{"x.kvs", "", ZIP_STORED}});
    // enough names that the system's own order (hash order on ext4, newest first on tmpfs) differs
    std::vector<std::string> many = {".", ".."};
    for (char c = 'a'; c <= 'z'; c++) many.push_back(std::string("part-") + c + ".kvs");
    many.push_back("zz");
    for (size_t i = 2; i < many.size(); i++) dir.write("many/" + many[i], "");
    std::vector<std::string> system;
    DIR* listing = opendir(dir.file("many").c_str());
    while (dirent* entry = readdir(listing)) system.push_back(entry->d_name);
    closedir(listing);
    ASSERT_NE(system, many) << "the file system lists in name order already: the fixture shows nothing";

    ScopedChdir cd(dir.path);
    EXPECT_EQ(listingOf("data"), (std::vector<std::string>{".", "..", "intro.kvs", "pack.dat", "sub"}));
    EXPECT_EQ(listingOf("data/sub"), (std::vector<std::string>{".", "..", "deeper.kvs"}));
    EXPECT_EQ(listingOf("many"), many);
    EXPECT_EQ(listingOf("./many/"), many);
}

TEST(DirListing, ArchiveGivesFullMemberPathsInNameOrder) {
    TempDir dir;
    std::vector<ZipEntry> entries = {
        {"scripts/", "", ZIP_STORED},
        {"scripts/intro.kvs", "a", ZIP_DEFLATED},
        {"fonts/font.tga", "b", ZIP_STORED},
        {"zeta.txt", "c", ZIP_STORED},
        {"alpha.txt", "d", ZIP_DEFLATED},
    };
    // sorted by byte order, whatever the archive's own order
    std::vector<std::string> expected = {"alpha.txt", "fonts/font.tga", "scripts/", "scripts/intro.kvs", "zeta.txt"};
    dir.write("notzip.txt", "no archive");
    dir.write("real/file.txt", "");
    writeZips(dir, {
        {"data.dat", entries},
        {"data.zip", {{"other.txt", "", ZIP_STORED}}},
        {"upper.ZIP", entries},
        {"plain", entries},
        {"notzip.txt.dat", entries},
        {"real.dat", entries},
    });
    ScopedChdir cd(dir.path);
    EXPECT_EQ(listingOf("data"), expected);       // path + ".dat"
    EXPECT_EQ(listingOf("data.dat"), expected);   // the archive's own name
    EXPECT_EQ(listingOf("data.zip"), (std::vector<std::string>{"other.txt"}));
    EXPECT_EQ(listingOf("upper"), expected);
    EXPECT_EQ(listingOf("plain"), expected);      // no extension needed for listing
    EXPECT_EQ(listingOf("./plain"), expected);
    EXPECT_EQ(contentOf("plain/zeta.txt"), "<null>");  // ...but members are not reached that way
    EXPECT_EQ(listingOf("notzip.txt"), (std::vector<std::string>{"<null>"}));  // first file decides
    EXPECT_EQ(listingOf("missing"), (std::vector<std::string>{"<null>"}));
    EXPECT_EQ(listingOf("data.dat/scripts/intro.kvs"), (std::vector<std::string>{"<null>"}));
    std::vector<std::string> real = listingOf("real");  // a real directory beats real.dat
    std::sort(real.begin(), real.end());
    EXPECT_EQ(real, (std::vector<std::string>{".", "..", "file.txt"}));
    EXPECT_EQ(contentOf("data/scripts/intro.kvs"), "a");
}

// ---------------------------------------------------------------------------------------------
// Pictures

namespace {

// 2 x 2 pixels, colours given top row first as B, G, R triples.
const unsigned char kPixels[4][3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};

std::string makeTga() {
    std::string tga(18, '\0');
    tga[2] = 2;  // uncompressed true colour
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 24;
    tga[17] = 0;  // bottom row stored first
    for (int row = 1; row >= 0; row--)
        for (int x = 0; x < 2; x++) tga.append((const char*)kPixels[row * 2 + x], 3);
    return tga;
}

std::string makeBmp() {
    std::string bmp = "BM";
    auto u32 = [&](unsigned v) { for (int i = 0; i < 4; i++) bmp += (char)(v >> (8 * i)); };
    auto u16 = [&](unsigned v) { bmp += (char)v; bmp += (char)(v >> 8); };
    u32(54 + 16); u32(0); u32(54);
    u32(40); u32(2); u32(2); u16(1); u16(24); u32(0); u32(16); u32(2835); u32(2835); u32(0); u32(0);
    for (int row = 1; row >= 0; row--) {
        for (int x = 0; x < 2; x++) bmp.append((const char*)kPixels[row * 2 + x], 3);
        bmp.append(2, '\0');  // rows padded to four bytes
    }
    return bmp;
}

const unsigned char* pixelAt(SDL_Surface* surface, int x, int y) {
    return (const unsigned char*)surface->pixels + y * surface->pitch + x * surface->format->BytesPerPixel;
}

}  // namespace

class ImageLoadTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string jpeg;
    void SetUp() override {
        std::string ppm = "P6\n2 2\n255\n";
        for (const auto& p : kPixels) ppm += {(char)p[2], (char)p[1], (char)p[0]};
        dir.write("source.ppm", ppm);
        ASSERT_EQ(runCommand("convert '" + dir.file("source.ppm") + "' -quality 100 -sampling-factor 1x1 '" +
                             dir.file("source.jpg") + "'"), 0);
        jpeg = readFile(dir.file("source.jpg"));
        ASSERT_GT(jpeg.size(), 10u);
        ASSERT_EQ(jpeg.substr(6, 4), "JFIF");
        std::string noMarker = jpeg;
        noMarker.replace(6, 4, "JFXX");

        dir.write("pics/real.tga", makeTga());
        dir.write("pics/Upper.TgA", makeTga());
        dir.write("pics/real.bmp", makeBmp());
        dir.write("pics/real.jpg", jpeg);
        dir.write("pics/jpeg-in.tga", jpeg);
        dir.write("pics/bmp-in.jpg", makeBmp());
        dir.write("pics/nomarker.jpg", noMarker);
        dir.write("pics/tiny.bmp", "B");
        dir.write("pics/text.png", "\x89PNG\r\n\x1a\n and more that no decoder here reads");
        dir.write("pics/real.png", pngPicture(2, 2, [](int x, int y) {
                      const unsigned char* p = kPixels[y * 2 + x];
                      return Rgba{p[2], p[1], p[0], 255};
                  }));
        dir.write("pics/cut.tga", makeTga().substr(0, 24));
        writeZip(dir, "data.dat", {
            {"pics/packed.tga", makeTga(), ZIP_DEFLATED},
            {"pics/packed.bmp", makeBmp(), ZIP_STORED},
            {"pics/packed.jpg", jpeg, ZIP_DEFLATED},
        });
    }
};

TEST_F(ImageLoadTest, ChoosesTheDecoderByNameThenSignature) {
    ScopedChdir cd(dir.path);
    struct Case {
        const char* path;
        int bitsPerPixel;         // 0: the load fails
        const char* error;        // the exact error text, or null for any text
        bool exactPixels;         // lossless sources hold kPixels
    } cases[] = {
        {"pics/real.tga", 24, nullptr, true},
        {"pics/Upper.TgA", 24, nullptr, true},
        {"pics/real.bmp", 24, nullptr, true},
        {"pics/real.jpg", 24, nullptr, false},
        {"pics/bmp-in.jpg", 24, nullptr, true},                   // content says BMP
        {"pics/jpeg-in.tga", 0, nullptr, false},                  // the name says TGA and TGA fails
        {"pics/nomarker.jpg", 0, "Unsupported image format", false},
        {"pics/real.png", 32, nullptr, false},                    // by its signature
        {"pics/text.png", 0, "PNG without its IHDR header chunk", false},
        {"pics/tiny.bmp", 0, "Unsupported image format", false},
        {"pics/cut.tga", 0, nullptr, false},
        {"pics/missing.tga", 0, "file not found", false},
        {"data/pics/packed.tga", 24, nullptr, true},
        {"data/pics/packed.bmp", 24, nullptr, true},
        {"data/pics/packed.jpg", 24, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const char* error = "untouched";
        SDL_Surface* surface = imageLoad(c.path, &error);
        if (c.bitsPerPixel == 0) {
            EXPECT_EQ(surface, nullptr);
            ASSERT_NE(error, nullptr);
            EXPECT_STRNE(error, "untouched");
            EXPECT_STRNE(error, "");
            if (c.error) {
                EXPECT_STREQ(error, c.error);
            } else {
                EXPECT_STRNE(error, "Unsupported image format");
            }
            if (surface) SDL_FreeSurface(surface);
            continue;
        }
        ASSERT_NE(surface, nullptr) << error;
        EXPECT_EQ(surface->w, 2);
        EXPECT_EQ(surface->h, 2);
        EXPECT_EQ(surface->format->BitsPerPixel, c.bitsPerPixel);
        if (c.exactPixels) {
            // TGA and BMP come out as B, G, R with the top row first
            for (int i = 0; i < 4; i++) {
                const unsigned char* p = pixelAt(surface, i % 2, i / 2);
                EXPECT_EQ(std::vector<int>(p, p + 3), std::vector<int>(kPixels[i], kPixels[i] + 3)) << i;
            }
        } else {
            // JPEG and PNG come out as R, G, B; JPEG is lossy, so only roughly
            for (int i = 0; i < 4; i++) {
                const unsigned char* p = pixelAt(surface, i % 2, i / 2);
                for (int c2 = 0; c2 < 3; c2++) EXPECT_NEAR(p[c2], kPixels[i][2 - c2], 40) << i;
            }
        }
        SDL_FreeSurface(surface);
    }
}

TEST_F(ImageLoadTest, EveryTgaKindLoadsWholeAndACutOneFails) {
    ScopedChdir cd(dir.path);
    struct Case {
        const char* options;
        int bitsPerPixel;
    } cases[] = {
        {"", 24},
        {"-compress RLE", 24},
        {"-alpha on -channel A -evaluate set 50% +channel", 32},
        {"-alpha on -compress RLE", 32},
        // grey and paletted pictures come out as RGB
        {"-type Grayscale", 24},
        {"-type Palette", 24},
        {"-type Palette -compress RLE", 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::string command = "convert 'source.ppm' " + std::string(c.options) + " 'kind.tga'";
        ASSERT_EQ(runCommand(command), 0) << command;
        std::string tga = readFile("kind.tga");
        const char* error = nullptr;
        SDL_Surface* surface = imageLoad("kind.tga", &error);
        ASSERT_NE(surface, nullptr) << error;
        EXPECT_EQ(surface->w, 2);
        EXPECT_EQ(surface->h, 2);
        EXPECT_EQ(surface->format->BitsPerPixel, c.bitsPerPixel);
        SDL_FreeSurface(surface);

        // the pixels end the file, so one byte less cuts the last of them
        ASSERT_EQ(tga.find("TRUEVISION-XFILE"), std::string::npos);
        dir.write("kind-cut.tga", tga.substr(0, tga.size() - 1));
        error = nullptr;
        surface = imageLoad("kind-cut.tga", &error);
        EXPECT_EQ(surface, nullptr);
        // plain pixels are counted from the header before decoding; run-length data only as it is read
        std::string expected = "Error reading TGA data";
        if (!strstr(c.options, "RLE"))
            expected = "picture declares 2 x 2 pixels: " + std::to_string(tga.size()) + " bytes needed, the file has " +
                       std::to_string(tga.size() - 1);
        EXPECT_EQ(std::string(error ? error : ""), expected);
        if (surface) SDL_FreeSurface(surface);
    }
}

TEST_F(ImageLoadTest, ErrorTextOutlivesLaterFailures) {
    ScopedChdir cd(dir.path);
    int before = openDescriptorCount();
    const char* first = nullptr;
    EXPECT_EQ(imageLoad("pics/tiny.bmp", &first), nullptr);
    std::string kept = first;
    EXPECT_EQ(kept, "Unsupported image format");
    const char* second = nullptr;
    EXPECT_EQ(imageLoad("pics/jpeg-in.tga", &second), nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_GT(strlen(second), 0u);
    EXPECT_EQ(openDescriptorCount(), before);  // every stream was closed, failed or not
}
