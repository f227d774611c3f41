// File access: real files first, else members of the nearest zip archive (.dat/.zip) up the path.
//
// Contents: archive candidates, fileOpen and reading, directory listings, imageLoad.
#include "platform/file.h"

#include "core/report.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <zlib.h>
#include <zzip/lib.h>

#include "platform/image_check.h"
#include "platform/image_convert.h"

#define FILE_NAME_BUFFER (FILE_MAX_PATH + 5)  // a path plus a four-character extension and NUL
#define FILE_READ_CHUNK (1 << 30)             // largest single read passed to the system or zziplib
#define FILE_BUFFER_SIZE 16384                 // bytes read ahead: line readers ask for one at a time
#define IMAGE_ERROR_BUFFER 1024

// Reads go through `buffer`, which holds the source's bytes from `bufferStart` on; the source
// itself (descriptor or member) stands at bufferStart + bufferLength.
struct FileHandle {
    int fd;             // an open real file, or -1 for an archive member
    ZZIP_FILE* member;  // an open member, which owns its archive and descriptor; null for a real file
    long memberSize;    // uncompressed size of the member
    long bufferStart;   // position in the file of buffer[0]
    int bufferLength;   // bytes held
    int bufferNext;     // the next byte to hand out; the read position is bufferStart + bufferNext
    unsigned char buffer[FILE_BUFFER_SIZE];
    FileHandle* next;   // fileOpenHandles
    FileHandle* prev;
    long serial;        // the order of opening, from 1
};

// Every entry name, sorted by byte order, so that every file system lists a demo alike.
struct DirListing {
    char** names;
    int count;
    int next;
};

// The order decides which archive wins when several candidates exist.
static zzip_strings_t fileArchiveExtensions[] = {".dat", ".DAT", ".zip", ".ZIP", 0};

// Every handle not yet closed, so that a tool that survives a fatal error can release them.
static FileHandle* fileOpenHandles;
static long fileSerial = 0;  // the serial of the handle opened last

static char imageErrorText[IMAGE_ERROR_BUFFER];  // the text imageLoad hands out last
static bool imageShortRead;  // a read of the running decode came back short

// ---------------------------------------------------------------------------------------------
// Archive candidates

// Opens a regular file read-only; directories, pipes and devices count as absent, so that a
// directory never passes for a file and a pipe cannot block the open.
static int fileOpenRegular(const char* path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;  // O_NONBLOCK has no effect on reads of a regular file
}

// Tries `name` itself (when `tryBare`) and then `name` with each archive extension. The first
// candidate that opens as a file decides: returns true and its parsed archive in *archive, which
// is null when that file is no readable zip (zziplib's reason then in *error). Returns false when
// no candidate exists. `name` must have room for FILE_NAME_BUFFER bytes; it is left naming the
// candidate that opened.
// A file tried under its own name is taken for an archive only when it starts like one: the
// script scan tries every file of the tree, and zziplib searches a whole picture for a trailer.
static bool fileFindArchive(char* name, bool tryBare, ZZIP_DIR** archive, zzip_error_t* error) {
    size_t length = strlen(name);
    int fd = tryBare ? fileOpenRegular(name) : -1;
    if (fd >= 0) {
        unsigned char head[4];
        if (pread(fd, head, 4, 0) != 4 || head[0] != 'P' || head[1] != 'K' || !((head[2] == 3 && head[3] == 4) ||
                                                                               (head[2] == 5 && head[3] == 6))) {
            close(fd);
            *archive = nullptr;
            *error = ZZIP_DIR_EDH_MISSING;
            return true;
        }
    }
    for (int i = 0; fd < 0 && fileArchiveExtensions[i]; i++) {
        memcpy(name + length, fileArchiveExtensions[i], strlen(fileArchiveExtensions[i]) + 1);
        fd = fileOpenRegular(name);
    }
    if (fd < 0) {
        name[length] = '\0';
        return false;
    }
    *error = ZZIP_NO_ERROR;
    // zziplib takes the descriptor over, closing it itself when the parse fails
    *archive = zzip_dir_fdopen_ext_io(fd, error, fileArchiveExtensions, 0);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Files

static FileHandle* fileNewHandle(int fd, ZZIP_FILE* member, long memberSize) {
    FileHandle* file = (FileHandle*)calloc(1, sizeof(FileHandle));
    if (!file) {
        if (member) zzip_file_close(member);
        if (fd >= 0) close(fd);
        return nullptr;
    }
    file->fd = fd;
    file->member = member;
    file->memberSize = memberSize;
    file->serial = ++fileSerial;
    file->next = fileOpenHandles;
    if (fileOpenHandles) fileOpenHandles->prev = file;
    fileOpenHandles = file;
    return file;
}

// A damaged archive is named once, with the member asked for and the reason; the caller then
// stops with its own message about the file it could not read.
static void fileWarnArchive(const char* archiveName, const char* memberName, const char* reason) {
    logWarning("Damaged archive '%s', member '%s': %s", archiveName, memberName, reason);
}

// The CRC the central directory gives for the member zziplib opens by `name` (the first entry
// whose whole path matches, case ignored); false when no entry matches that way.
static bool fileMemberCrc(ZZIP_DIR* archive, const char* name, uint32_t* crc) {
    for (zzip_dir_hdr* entry = archive->hdr0; entry;
         entry = entry->d_reclen ? (zzip_dir_hdr*)((char*)entry + entry->d_reclen) : nullptr) {
        if (strlen(name) == entry->d_namlen && strncasecmp(entry->d_name, name, entry->d_namlen) == 0) {
            *crc = entry->d_crc32;
            return true;
        }
    }
    return false;
}

// zziplib neither checks the CRC nor tells a cut member from a whole one: read the member once
// to its end and compare. Leaves the member at its start; false (after the warning) when damaged.
static bool fileCheckMember(ZZIP_FILE* member, long size, bool haveCrc, uint32_t crc, const char* archiveName,
                            const char* memberName) {
    static unsigned char chunk[32768];
    uLong sum = crc32(0L, Z_NULL, 0);
    long total = 0;
    char reason[160];
    for (;;) {
        zzip_ssize_t got = zzip_file_read(member, chunk, sizeof chunk);
        if (got < 0) {
            fileWarnArchive(archiveName, memberName, zzip_strerror_of(zzip_dirhandle(member)));
            return false;
        }
        if (got == 0 || total + got > size) {
            total += got;
            break;
        }
        total += got;
        sum = crc32(sum, chunk, (uInt)got);
    }
    if (total != size) {
        snprintf(reason, sizeof reason, "the data ends after %ld of %ld bytes", total, size);
        fileWarnArchive(archiveName, memberName, reason);
        return false;
    }
    if (haveCrc && sum != crc) {
        snprintf(reason, sizeof reason, "CRC mismatch (directory %08x, data %08lx)", (unsigned)crc, sum);
        fileWarnArchive(archiveName, memberName, reason);
        return false;
    }
    if (zzip_seek(member, 0, SEEK_SET) != 0) {
        fileWarnArchive(archiveName, memberName, zzip_strerror_of(zzip_dirhandle(member)));
        return false;
    }
    return true;
}

// Looks the member up by its whole path, case ignored; stored and deflated members only. A member
// that the archive lacks is no damage and gives no warning.
static FileHandle* fileOpenMember(ZZIP_DIR* archive, const char* archiveName, const char* name) {
    ZZIP_FILE* member = zzip_file_open(archive, name, ZZIP_CASELESS);
    uint32_t crc = 0;
    bool haveCrc = fileMemberCrc(archive, name, &crc);
    if (!member && zzip_error(archive) != ZZIP_ENOENT)
        fileWarnArchive(archiveName, name, zzip_strerror_of(archive));
    // the member keeps the archive and its descriptor alive until zzip_file_close
    zzip_dir_close(archive);
    if (!member) return nullptr;
    ZZIP_STAT status;
    if (zzip_file_stat(member, &status) != 0 || status.st_size < 0) {
        fileWarnArchive(archiveName, name, "no size in the directory");
        zzip_file_close(member);
        return nullptr;
    }
    if (!fileCheckMember(member, status.st_size, haveCrc, crc, archiveName, name)) {
        zzip_file_close(member);
        return nullptr;
    }
    return fileNewHandle(-1, member, status.st_size);
}

// The mode changes nothing here: every open is read-only and this platform's files have no text
// mode, so "rt" and "rb" both read the stored bytes (CR LF stays CR LF).
FileHandle* fileOpen(const char* path, const char* mode) {
    (void)mode;
    if (!path) return nullptr;
    size_t length = strlen(path);
    if (length > FILE_MAX_PATH) return nullptr;

    int fd = fileOpenRegular(path);
    if (fd >= 0) return fileNewHandle(fd, nullptr, 0);

    // cut the path at each '/' from the right: the left part names an archive, the rest a member
    char base[FILE_NAME_BUFFER];
    memcpy(base, path, length + 1);
    for (char* cut = strrchr(base, '/'); cut; cut = strrchr(base, '/')) {
        *cut = '\0';
        ZZIP_DIR* archive = nullptr;
        zzip_error_t error;
        if (!fileFindArchive(base, false, &archive, &error)) continue;
        const char* memberName = path + (cut - base) + 1;
        if (!archive) {
            fileWarnArchive(base, memberName, zzip_strerror(error));
            return nullptr;
        }
        return fileOpenMember(archive, base, memberName);
    }
    return nullptr;
}

// Reads from the descriptor or the member itself, past the buffer.
static size_t fileReadSource(FileHandle* file, unsigned char* buffer, size_t total) {
    size_t done = 0;
    while (done < total) {
        size_t chunk = total - done < FILE_READ_CHUNK ? total - done : FILE_READ_CHUNK;
        long got;
        if (file->member) {
            got = zzip_file_read(file->member, buffer + done, chunk);
        } else {
            got = read(file->fd, buffer + done, chunk);
            if (got < 0 && errno == EINTR) continue;
        }
        if (got <= 0) break;  // end of data, or a damaged member: the caller sees a short count
        done += got;
    }
    return done;
}

// Small reads are served from the buffer; a read as large as the buffer goes to the source directly.
static size_t fileReadBytes(FileHandle* file, unsigned char* buffer, size_t total) {
    size_t held = (size_t)(file->bufferLength - file->bufferNext);
    size_t done = held < total ? held : total;
    memcpy(buffer, file->buffer + file->bufferNext, done);
    file->bufferNext += (int)done;
    if (done == total) return done;

    // the buffer is used up: the source stands at the read position
    file->bufferStart += file->bufferLength;
    file->bufferLength = file->bufferNext = 0;
    if (total - done >= FILE_BUFFER_SIZE) {
        size_t got = fileReadSource(file, buffer + done, total - done);
        file->bufferStart += (long)got;
        return done + got;
    }
    file->bufferLength = (int)fileReadSource(file, file->buffer, FILE_BUFFER_SIZE);
    size_t more = (size_t)file->bufferLength < total - done ? (size_t)file->bufferLength : total - done;
    memcpy(buffer + done, file->buffer, more);
    file->bufferNext = (int)more;
    return done + more;
}

size_t fileRead(void* buffer, size_t size, size_t count, FileHandle* file) {
    size_t total;
    if (!file || !buffer || __builtin_mul_overflow(size, count, &total)) return 0;
    return fileReadBytes(file, (unsigned char*)buffer, total) / (size ? size : 1);
}

long fileSeek(FileHandle* file, long offset, int origin) {
    if (!file) return -1;
    long base;
    if (origin == 0) {
        base = 0;
    } else if (origin == 1) {
        base = fileTell(file);
    } else if (origin == 2) {
        struct stat status;
        if (file->member) base = file->memberSize;
        else if (fstat(file->fd, &status) == 0) base = status.st_size;
        else return -1;
    } else {
        return -1;
    }
    long target;
    if (base < 0 || __builtin_add_overflow(base, offset, &target) || target < 0) return -1;
    if (file->member && target > file->memberSize) return -1;

    // inside the buffer only the read position moves
    if (target >= file->bufferStart && target <= file->bufferStart + file->bufferLength) {
        file->bufferNext = (int)(target - file->bufferStart);
        return target;
    }
    if (!file->member) {
        if (lseek(file->fd, target, SEEK_SET) < 0) {
            lseek(file->fd, file->bufferStart + file->bufferLength, SEEK_SET);
            return -1;
        }
    } else if (zzip_seek(file->member, target, SEEK_SET) != target) {
        // zziplib seeks a stored member directly and a deflated one restarts or reads forward; a
        // damaged member may stop the seek halfway: go back to where the source was
        zzip_seek(file->member, file->bufferStart + file->bufferLength, SEEK_SET);
        return -1;
    }
    file->bufferStart = target;
    file->bufferLength = file->bufferNext = 0;
    return target;
}

long fileTell(FileHandle* file) {
    if (!file) return -1;
    return file->bufferStart + file->bufferNext;
}

void fileClose(FileHandle* file) {
    if (!file) return;
    if (file->member) zzip_file_close(file->member);  // closes the archive with its last member
    else close(file->fd);
    if (file->prev) file->prev->next = file->next;
    else fileOpenHandles = file->next;
    if (file->next) file->next->prev = file->prev;
    free(file);
}

void fileCloseAll() {
    while (fileOpenHandles) fileClose(fileOpenHandles);
}

long fileOpenedSoFar() {
    return fileSerial;
}

void fileCloseOpenedSince(long mark) {
    // newest first: the handles opened since the mark stand at the head of the list
    for (FileHandle* file = fileOpenHandles; file;) {
        FileHandle* next = file->next;
        if (file->serial > mark) fileClose(file);
        file = next;
    }
}

// ---------------------------------------------------------------------------------------------
// Directory listings

static int dirCompareNames(const void* a, const void* b) {
    return strcmp(*(char* const*)a, *(char* const*)b);
}

// Keeps a copy of one entry name; false when memory runs out.
static bool dirAddName(DirListing* dir, int* capacity, const char* name) {
    if (dir->count == *capacity) {
        int grown = *capacity ? *capacity * 2 : 32;
        char** names = (char**)realloc(dir->names, (size_t)grown * sizeof(char*));
        if (!names) return false;
        dir->names = names;
        *capacity = grown;
    }
    char* copy = strdup(name);
    if (!copy) return false;
    dir->names[dir->count++] = copy;
    return true;
}

// Reads every entry at once and sorts the names: the order a directory lists its entries in
// depends on the file system (hash order on ext4), and scripts are read in listing order.
DirListing* dirOpen(const char* path) {
    if (!path) return nullptr;
    size_t length = strlen(path);
    if (length > FILE_MAX_PATH) return nullptr;

    DIR* real = opendir(path);
    ZZIP_DIR* archive = nullptr;
    if (!real) {
        char name[FILE_NAME_BUFFER];
        memcpy(name, path, length + 1);
        zzip_error_t error;
        if (!fileFindArchive(name, true, &archive, &error) || !archive) return nullptr;
    }
    DirListing* dir = (DirListing*)calloc(1, sizeof(DirListing));
    bool complete = dir != nullptr;
    int capacity = 0;
    if (real) {
        while (struct dirent* entry = complete ? readdir(real) : nullptr)
            complete = dirAddName(dir, &capacity, entry->d_name);
        closedir(real);
    } else {
        ZZIP_DIRENT entry;
        while (complete && zzip_dir_read(archive, &entry)) complete = dirAddName(dir, &capacity, entry.d_name);
        zzip_dir_close(archive);
    }
    if (!complete) {
        dirClose(dir);
        return nullptr;
    }
    if (dir->count > 1) qsort(dir->names, (size_t)dir->count, sizeof(char*), dirCompareNames);
    return dir;
}

// The name stays valid until dirClose.
const char* dirRead(DirListing* dir) {
    if (!dir || dir->next >= dir->count) return nullptr;
    return dir->names[dir->next++];
}

void dirClose(DirListing* dir) {
    if (!dir) return;
    for (int i = 0; i < dir->count; i++) free(dir->names[i]);
    free(dir->names);
    free(dir);
}

// ---------------------------------------------------------------------------------------------
// Pictures

// The picture's bytes, read whole, under the stream SDL_image decodes from.
struct ImageMemory {
    const uint8_t* data;
    size_t size;
    size_t position;
};

static ImageMemory* imageStreamMemory(SDL_RWops* stream) {
    return (ImageMemory*)stream->hidden.unknown.data1;
}

static int SDLCALL imageStreamSeek(SDL_RWops* stream, int offset, int whence) {
    ImageMemory* memory = imageStreamMemory(stream);
    int64_t base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? (int64_t)memory->position : (int64_t)memory->size;
    int64_t target = base + offset;
    if (target < 0 || target > (int64_t)memory->size) return -1;
    memory->position = (size_t)target;
    return (int)target;
}

static int SDLCALL imageStreamRead(SDL_RWops* stream, void* buffer, int size, int count) {
    if (size <= 0 || count <= 0) return 0;
    ImageMemory* memory = imageStreamMemory(stream);
    size_t left = memory->size - memory->position;
    size_t items = (size_t)count <= left / (size_t)size ? (size_t)count : left / (size_t)size;
    memcpy(buffer, memory->data + memory->position, items * size);
    memory->position += items * size;
    if (items < (size_t)count) imageShortRead = true;
    return (int)items;
}

static int SDLCALL imageStreamWrite(SDL_RWops*, const void*, int, int) {
    return 0;
}

static int SDLCALL imageStreamClose(SDL_RWops* stream) {
    SDL_FreeRW(stream);
    return 0;
}

// The decoder for the picture, or null. TGA has no signature, so only its name can tell.
static const char* imageChooseType(const char* path, const uint8_t* data, size_t size) {
    const char* dot = strrchr(path, '.');
    if (dot && strcasecmp(dot + 1, "TGA") == 0) return "TGA";
    static const uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && memcmp(data, pngSignature, 8) == 0) return "PNG";
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return "BMP";
    if (size >= 10 && data[0] == 0xFF && data[1] == 0xD8 &&
        (memcmp(data + 6, "JFIF", 4) == 0 || memcmp(data + 6, "Exif", 4) == 0))
        return "JPG";
    return nullptr;
}

static SDL_Surface* imageFail(const char* text, const char** error) {
    snprintf(imageErrorText, sizeof imageErrorText, "%s", text && *text ? text : "Image decoding failed");
    if (error) *error = imageErrorText;
    return nullptr;
}

// The whole file through the file layer: its size from a seek to the end, then one read. Null
// with the reason in `failure` when it cannot be had whole or is larger than any picture we take.
static uint8_t* imageReadFile(const char* path, size_t* size, char* failure, size_t failureSize) {
    FileHandle* file = path ? fileOpen(path, "rb") : nullptr;
    if (!file) {
        char reason[FILE_MAX_PATH + 64];
        fileMissingReason(path ? path : "", reason, sizeof reason);
        snprintf(failure, failureSize, "file %s", reason);
        return nullptr;
    }
    long length = fileSeek(file, 0, 2);
    uint8_t* data = nullptr;
    if (length < 0 || fileSeek(file, 0, 0) != 0) {
        snprintf(failure, failureSize, "Can't seek in this data source");
    } else if (length > IMAGE_MAX_FILE_BYTES) {
        snprintf(failure, failureSize, "file of %ld bytes, more than the %d a picture may have", length,
                 IMAGE_MAX_FILE_BYTES);
    } else if (!(data = (uint8_t*)malloc(length ? (size_t)length : 1))) {
        snprintf(failure, failureSize, "Out of memory");
    } else if (fileRead(data, 1, (size_t)length, file) != (size_t)length) {
        snprintf(failure, failureSize, "Error reading the file");
        free(data);
        data = nullptr;
    }
    fileClose(file);
    *size = (size_t)length;
    return data;
}

// Decodes the bytes with SDL_image as `type`, from memory.
static SDL_Surface* imageDecode(const char* type, const uint8_t* data, size_t size, const char** error) {
    ImageMemory memory = {data, size, 0};
    SDL_RWops* stream = SDL_AllocRW();
    if (!stream) return imageFail("Out of memory", error);
    stream->seek = imageStreamSeek;
    stream->read = imageStreamRead;
    stream->write = imageStreamWrite;
    stream->close = imageStreamClose;
    stream->type = 0;
    stream->hidden.unknown.data1 = &memory;
    char typeHint[4];
    snprintf(typeHint, sizeof typeHint, "%s", type);
    SDL_ClearError();
    imageShortRead = false;
    SDL_Surface* surface = IMG_LoadTyped_RW(stream, 1, typeHint);  // closes the stream
    if (!surface) return imageFail(IMG_GetError(), error);
    // SDL_image's TGA reader reads exactly the pixels it needs but ignores a short read, which
    // would leave a cut file's missing rows black; refuse it like any other bad file
    if (imageShortRead && strcmp(type, "TGA") == 0) {
        SDL_FreeSurface(surface);
        return imageFail("Error reading TGA data", error);
    }
    return surface;
}

// The error text stays valid until the next imageLoad. The file is read once, whole, and its
// header checked before decoding: a decoder reading from the file layer pixel by pixel would
// make a system call per read, and a declared size is believed by SDL_image as it stands.
SDL_Surface* imageLoad(const char* path, const char** error) {
    char failure[IMAGE_ERROR_BUFFER];
    size_t size = 0;
    uint8_t* data = imageReadFile(path, &size, failure, sizeof failure);
    if (!data) return imageFail(failure, error);
    const char* type = imageChooseType(path, data, size);
    SDL_Surface* surface = nullptr;
    if (!type)
        imageFail("Unsupported image format", error);
    else if (!imageCheckHeader(type, data, size, failure, sizeof failure))
        imageFail(failure, error);
    else
        surface = imageDecode(type, data, size, error);
    if (surface && !(surface = imageToTrueColour(surface, failure, sizeof failure))) imageFail(failure, error);
    if (surface && strcmp(type, "JPG") == 0 && !imageJpegHasEnd(data, size))
        logWarning("Picture '%s' is cut short: the JPEG has no end marker, its missing part is grey", path);
    free(data);
    return surface;
}
