// Watching the data directory tree for changed files (inotify), polled without blocking.
#pragma once

#define WATCH_PATH_SIZE 512    // a changed file's path below the watched root, NUL included
#define WATCH_MAX_CHANGES 64   // distinct files reported by one poll; more set `overflow`

// The files that changed since the last poll, each once, in the order they were first seen.
struct WatchChanges {
    int count;
    char paths[WATCH_MAX_CHANGES][WATCH_PATH_SIZE];  // relative to the root, "dir/name"
    int removed[WATCH_MAX_CHANGES];                  // 1 when the last event said it is gone
    int overflow;  // more changes than fit, or events lost by the kernel: look at everything again
};

// Starts watching `root` and every directory below it. Returns 0 (and watches nothing) when the
// system refuses; a directory that cannot be watched is left out after one warning.
int watchStart(const char* root);

// Collects every event waiting now into `changes` (emptied first); new directories are watched
// from here on. Never blocks. Returns the number of changed files.
int watchPoll(WatchChanges* changes);

// Directories watched now: one row each, freed when the directory goes away.
int watchDirectoryCount();

// Stops watching and closes the descriptor.
void watchStop();

// Adds one change of `path`: a file already listed keeps its place and takes the new `removed`.
void watchAddChange(WatchChanges* changes, const char* path, int removed);
