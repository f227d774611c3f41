// The directory watcher: one inotify descriptor over the data tree, read without blocking.
#include "platform/watch.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/report.h"

#define WATCH_MAX_DIRECTORIES 1024

// Directories are watched, not files: an editor that saves by renaming a new file over the old
// one leaves a file watch on a deleted inode.
#define WATCH_DIRECTORY_EVENTS (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE)

struct WatchDirectory {
    int descriptor;  // inotify watch descriptor, -1 for a free row
    char* path;      // relative to the root: "" for the root itself, else "dir/sub"
};

// Written by this file only.
static struct {
    int fd;  // -1 while not watching
    int count;
    WatchDirectory directories[WATCH_MAX_DIRECTORIES];
    char root[WATCH_PATH_SIZE];
} watchState = {-1, 0, {}, {}};

static const char* watchDirectoryPath(int descriptor) {
    for (int i = 0; i < watchState.count; i++)
        if (watchState.directories[i].descriptor == descriptor) return watchState.directories[i].path;
    return nullptr;
}

// "dir" + "name" -> "dir/name"; the root's own entries have no prefix. 0 when it does not fit.
static int watchJoin(char* out, const char* directory, const char* name) {
    int n = directory[0] ? snprintf(out, WATCH_PATH_SIZE, "%s/%s", directory, name)
                         : snprintf(out, WATCH_PATH_SIZE, "%s", name);
    return n >= 0 && n < WATCH_PATH_SIZE;
}

// Watches one directory (relative to the root) and, below it, every directory it holds.
static void watchAddTree(const char* relative) {
    char full[WATCH_PATH_SIZE * 2];
    snprintf(full, sizeof full, "%s%s%s", watchState.root, relative[0] ? "/" : "", relative);
    if (watchState.count >= WATCH_MAX_DIRECTORIES) {
        logWarning("Live: too many directories to watch (limited to %d), '%s' left out", WATCH_MAX_DIRECTORIES, full);
        return;
    }
    int descriptor = inotify_add_watch(watchState.fd, full, WATCH_DIRECTORY_EVENTS | IN_ONLYDIR);
    if (descriptor < 0) {
        logWarning("Live: cannot watch '%s': %s", full, strerror(errno));
        return;
    }
    // the same directory reached twice (a rename inside the tree) keeps one row
    if (!watchDirectoryPath(descriptor)) {
        char* copy = strdup(relative);
        if (!copy) fatalError("Out of memory");
        watchState.directories[watchState.count++] = {descriptor, copy};
    }
    DIR* dir = opendir(full);
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        char child[WATCH_PATH_SIZE];
        if (!watchJoin(child, relative, entry->d_name)) continue;
        char childFull[WATCH_PATH_SIZE * 2];
        snprintf(childFull, sizeof childFull, "%s/%s", watchState.root, child);
        struct stat info;
        // symbolic links are not followed: a link back up the tree would never end
        if (lstat(childFull, &info) == 0 && S_ISDIR(info.st_mode)) watchAddTree(child);
    }
    closedir(dir);
}

// A directory that went away (deleted, or moved: the new place is added as new) frees its
// row, and those below it.
static void watchForget(int descriptor) {
    for (int i = 0; i < watchState.count; i++) {
        if (watchState.directories[i].descriptor != descriptor) continue;
        free(watchState.directories[i].path);
        watchState.directories[i] = watchState.directories[--watchState.count];
        return;
    }
}

// A directory moved out of its place: its watch and those below it are removed (each then
// reports IN_IGNORED, which frees the row).
static void watchRemoveMoved(const char* relative) {
    size_t length = strlen(relative);
    for (int i = 0; i < watchState.count; i++) {
        const char* path = watchState.directories[i].path;
        if (strncmp(path, relative, length) == 0 && (path[length] == '\0' || path[length] == '/'))
            inotify_rm_watch(watchState.fd, watchState.directories[i].descriptor);
    }
}

int watchDirectoryCount() {
    return watchState.count;
}

int watchStart(const char* root) {
    if (snprintf(watchState.root, sizeof watchState.root, "%s", root) >= (int)sizeof watchState.root) return 0;
    watchState.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watchState.fd < 0) {
        logWarning("Live: cannot watch the data directory: %s", strerror(errno));
        return 0;
    }
    watchAddTree("");
    return 1;
}

void watchAddChange(WatchChanges* changes, const char* path, int removed) {
    for (int i = 0; i < changes->count; i++) {
        if (strcmp(changes->paths[i], path) == 0) {
            changes->removed[i] = removed;
            return;
        }
    }
    if (changes->count >= WATCH_MAX_CHANGES || strlen(path) >= WATCH_PATH_SIZE) {
        changes->overflow = 1;
        return;
    }
    strcpy(changes->paths[changes->count], path);
    changes->removed[changes->count] = removed;
    changes->count++;
}

static void watchTakeEvent(WatchChanges* changes, const inotify_event* event) {
    if (event->mask & IN_Q_OVERFLOW) {
        changes->overflow = 1;
        return;
    }
    if (event->mask & IN_IGNORED) {
        watchForget(event->wd);
        return;
    }
    const char* directory = watchDirectoryPath(event->wd);
    if (!directory || event->len == 0) return;
    char path[WATCH_PATH_SIZE];
    if (!watchJoin(path, directory, event->name)) return;
    if (event->mask & IN_ISDIR) {
        // a directory that appears may already hold files: they count as changed
        if (event->mask & IN_MOVED_FROM) watchRemoveMoved(path);
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
            watchAddTree(path);
            changes->overflow = 1;
        }
        return;
    }
    // a new file is reported when it is complete: when its writer closes it or it is renamed in
    if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) watchAddChange(changes, path, 0);
    else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) watchAddChange(changes, path, 1);
}

int watchPoll(WatchChanges* changes) {
    changes->count = 0;
    changes->overflow = 0;
    if (watchState.fd < 0) return 0;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        ssize_t got = read(watchState.fd, buffer, sizeof buffer);
        if (got <= 0) break;  // EAGAIN: nothing more waits
        for (ssize_t at = 0; at + (ssize_t)sizeof(inotify_event) <= got;) {
            const inotify_event* event = (const inotify_event*)(buffer + at);
            watchTakeEvent(changes, event);
            at += (ssize_t)sizeof(inotify_event) + event->len;
        }
    }
    return changes->count;
}

void watchStop() {
    if (watchState.fd >= 0) close(watchState.fd);
    watchState.fd = -1;
    for (int i = 0; i < watchState.count; i++) free(watchState.directories[i].path);
    watchState.count = 0;
}
