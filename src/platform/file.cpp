// File access: real files first, else members of the nearest zip archive (.dat/.zip) up the path.
//
// Contents: archive candidates, fileOpen and reading, directory listings, imageLoad.
#include "platform/file.h"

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
#include <zzip/lib.h>

#include "platform/image_check.h"

#define FILE_NAME_BUFFER (FILE_MAX_PATH + 5)  // a path plus a four-character extension and NUL
#define FILE_READ_CHUNK (1 << 30)             // largest single read passed to the system or zziplib
#define IMAGE_ERROR_BUFFER 256

struct FileHandle {
    int fd;             // an open real file, or -1 for an archive member
    ZZIP_FILE* member;  // an open member, which owns its archive and descriptor; null for a real file
    long memberSize;    // uncompressed size of the member
    long position;      // read position in the member; real files keep theirs in the descriptor
    FileHandle* next;   // fileOpenHandles
    FileHandle* prev;
};

struct DirListing {
    DIR* real;          // an open real directory, or null for an archive
    ZZIP_DIR* archive;  // an open archive, or null for a real directory
    ZZIP_DIRENT entry;  // the archive entry returned last; its name lives in the archive's directory
};

// The order decides which archive wins when several candidates exist.
static zzip_strings_t fileArchiveExtensions[] = {".dat", ".DAT", ".zip", ".ZIP", 0};

// Every handle not yet closed, so that a tool that survives a fatal error can release them.
static FileHandle* fileOpenHandles;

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
// is null when that file is no readable zip. Returns false when no candidate exists.
// `name` must have room for FILE_NAME_BUFFER bytes; it is left as it came in.
static bool fileFindArchive(char* name, bool tryBare, ZZIP_DIR** archive) {
    size_t length = strlen(name);
    int fd = tryBare ? fileOpenRegular(name) : -1;
    for (int i = 0; fd < 0 && fileArchiveExtensions[i]; i++) {
        memcpy(name + length, fileArchiveExtensions[i], strlen(fileArchiveExtensions[i]) + 1);
        fd = fileOpenRegular(name);
    }
    name[length] = '\0';
    if (fd < 0) return false;
    zzip_error_t error = ZZIP_NO_ERROR;
    // zziplib takes the descriptor over, closing it itself when the parse fails
    *archive = zzip_dir_fdopen_ext_io(fd, &error, fileArchiveExtensions, 0);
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
    file->next = fileOpenHandles;
    if (fileOpenHandles) fileOpenHandles->prev = file;
    fileOpenHandles = file;
    return file;
}

// Looks the member up by its whole path, case ignored; stored and deflated members only.
static FileHandle* fileOpenMember(ZZIP_DIR* archive, const char* name) {
    ZZIP_FILE* member = zzip_file_open(archive, name, ZZIP_CASELESS);
    // the member keeps the archive and its descriptor alive until zzip_file_close
    zzip_dir_close(archive);
    if (!member) return nullptr;
    ZZIP_STAT status;
    if (zzip_file_stat(member, &status) != 0 || status.st_size < 0) {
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
        if (!fileFindArchive(base, false, &archive)) continue;
        if (!archive) return nullptr;
        return fileOpenMember(archive, path + (cut - base) + 1);
    }
    return nullptr;
}

static size_t fileReadBytes(FileHandle* file, char* buffer, size_t total) {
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
    if (file->member) file->position += done;
    return done;
}

size_t fileRead(void* buffer, size_t size, size_t count, FileHandle* file) {
    size_t total;
    if (!file || !buffer || __builtin_mul_overflow(size, count, &total)) return 0;
    return fileReadBytes(file, (char*)buffer, total) / (size ? size : 1);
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

    if (!file->member) return lseek(file->fd, target, SEEK_SET) < 0 ? -1 : target;

    if (target > file->memberSize) return -1;
    if (target == file->position) return target;
    // zziplib seeks a stored member directly; a deflated one restarts or reads forward
    if (zzip_seek(file->member, target, SEEK_SET) != target) {
        // a damaged member may stop the seek halfway: go back to where the reader was
        zzip_seek(file->member, file->position, SEEK_SET);
        return -1;
    }
    file->position = target;
    return target;
}

long fileTell(FileHandle* file) {
    if (!file) return -1;
    if (file->member) return file->position;
    return lseek(file->fd, 0, SEEK_CUR);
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

// ---------------------------------------------------------------------------------------------
// Directory listings

DirListing* dirOpen(const char* path) {
    if (!path) return nullptr;
    size_t length = strlen(path);
    if (length > FILE_MAX_PATH) return nullptr;

    DIR* real = opendir(path);
    ZZIP_DIR* archive = nullptr;
    if (!real) {
        char name[FILE_NAME_BUFFER];
        memcpy(name, path, length + 1);
        if (!fileFindArchive(name, true, &archive) || !archive) return nullptr;
    }
    DirListing* dir = (DirListing*)calloc(1, sizeof(DirListing));
    if (!dir) {
        if (real) closedir(real);
        if (archive) zzip_dir_close(archive);
        return nullptr;
    }
    dir->real = real;
    dir->archive = archive;
    return dir;
}

// The name stays valid until the next dirRead or dirClose.
const char* dirRead(DirListing* dir) {
    if (!dir) return nullptr;
    if (dir->real) {
        struct dirent* entry = readdir(dir->real);
        return entry ? entry->d_name : nullptr;
    }
    return zzip_dir_read(dir->archive, &dir->entry) ? dir->entry.d_name : nullptr;
}

void dirClose(DirListing* dir) {
    if (!dir) return;
    if (dir->real) closedir(dir->real);
    if (dir->archive) zzip_dir_close(dir->archive);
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
        snprintf(failure, failureSize, "file not found");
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
    free(data);
    return surface;
}
