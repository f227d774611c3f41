// Writing inside the demo's directory only: every part of a path opened on its own, none followed
// through a symbolic link.
#include "platform/demo_write.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// The longest path written; the names the engine makes are short, a script's sync_trace is at
// most a script value.
#define DEMO_WRITE_PATH_MAX 512

const char* demoWritePathProblem(const char* path) {
    if (!path || !*path) return "no file named";
    if (path[0] == '/') return "an absolute path leaves the demo's directory";
    if (strlen(path) >= DEMO_WRITE_PATH_MAX) return "the path is too long";
    for (const char* part = path; *part;) {
        size_t length = strcspn(part, "/");
        if (length == 2 && part[0] == '.' && part[1] == '.') return "a '..' in the path leaves the demo's directory";
        part += length;
        while (*part == '/') part++;
    }
    return nullptr;
}

// After a refused open: a symbolic link in the way shows as ELOOP or ENOTDIR, told apart from a
// real file here so that the message says what stands there.
static int demoWriteFailure(int directory, const char* name) {
    const int error = errno;
    struct stat info;
    if ((error == ELOOP || error == ENOTDIR) && fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
        errno = ELOOP;
    } else {
        errno = error;
    }
    return -1;
}

// Opens the directory `name` inside `directory`, making it first when asked; closes `directory`
// unless it is the working directory.
static int demoWriteStepInto(int directory, const char* name, int create) {
    if (create && mkdirat(directory, name, 0755) != 0 && errno != EEXIST) {
        int error = errno;
        if (directory != AT_FDCWD) close(directory);
        errno = error;
        return -1;
    }
    int next = openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) demoWriteFailure(directory, name);
    int error = errno;
    if (directory != AT_FDCWD) close(directory);
    errno = error;
    return next;
}

// Walks the directory parts of `path` (all of it when `whole`, else all but the last part), from
// the demo's directory down. Returns the directory reached (AT_FDCWD for the demo's directory
// itself when not `whole`) and puts the last part into `last`; -1 with errno on a refusal.
static int demoWriteWalk(const char* path, int whole, int create, char* last) {
    if (demoWritePathProblem(path)) {
        errno = EINVAL;
        return -1;
    }
    const size_t length = strlen(path);
    if (!whole && path[length - 1] == '/') {
        errno = EISDIR;  // names a directory, not a file
        return -1;
    }
    char copy[DEMO_WRITE_PATH_MAX];
    memcpy(copy, path, length + 1);
    int directory = AT_FDCWD;
    char* part = copy;
    while (*part) {
        char* end = part + strcspn(part, "/");
        char* next = end;
        while (*next == '/') next++;
        *end = '\0';
        const int isLast = *next == '\0';
        if (isLast && !whole) {
            strcpy(last, part);
            return directory;
        }
        if (strcmp(part, ".") != 0) {
            // only the last directory of the path is made; those above it must be there
            directory = demoWriteStepInto(directory, part, create && isLast);
            if (directory < 0) return -1;
        }
        part = next;
    }
    if (directory == AT_FDCWD) directory = openat(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return directory;
}

int demoWriteOpenDirectory(const char* path, int create) {
    return demoWriteWalk(path, 1, create, nullptr);
}

int demoWriteOpenAt(int directory, const char* name, int flags) {
    // not blocking: a FIFO by that name would wait for a reader
    int fd = openat(directory, name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | flags, 0644);
    if (fd < 0 && errno == ENXIO) errno = EINVAL;  // a FIFO without a reader
    if (fd < 0) return demoWriteFailure(directory, name);
    // a FIFO or a device would take the bytes elsewhere
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

int demoWriteOpen(const char* path, int flags) {
    char last[DEMO_WRITE_PATH_MAX];
    int directory = demoWriteWalk(path, 0, 0, last);
    if (directory < 0 && directory != AT_FDCWD) return -1;
    int fd = demoWriteOpenAt(directory, last, flags);
    int error = errno;
    if (directory != AT_FDCWD) close(directory);
    errno = error;
    return fd;
}

const char* demoWriteReason(int error) {
    if (error == ELOOP) return "a symbolic link is in the way, and the engine writes nothing through a link";
    if (error == EINVAL) return "the engine writes only regular files inside the demo's directory, by relative paths without '..'";
    return strerror(error);
}
