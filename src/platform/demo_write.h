// Files the engine writes into the demo's directory (the working directory once started):
// recorded frames, screenshots, the sync trace. A demo that comes from elsewhere names some of
// these paths itself, and may hold symbolic links, so what is written stays inside the directory
// and is never written through a link.
#pragma once

// Null when `path` may be written: relative, and with no ".." part that could climb out of the
// demo's directory; else why not, as a text for a message.
const char* demoWritePathProblem(const char* path);

// Opens the directory `path` inside the demo's directory without following a symbolic link at any
// of its parts; `create` makes its last part when it is missing. A file descriptor, or -1 with
// errno (ELOOP: a part is a symbolic link; EINVAL: the path leaves the demo's directory).
int demoWriteOpenDirectory(const char* path, int create);

// Opens `name` in the directory `directory` (a descriptor from demoWriteOpenDirectory, or
// AT_FDCWD for the demo's directory itself) for writing, with the open flags `flags` (O_CREAT,
// O_EXCL, O_TRUNC) and never through a link: -1 with errno as above.
int demoWriteOpenAt(int directory, const char* name, int flags);

// Opens the file `path` inside the demo's directory for writing, with `flags` as above, walking
// its directories as demoWriteOpenDirectory does (without making them).
int demoWriteOpen(const char* path, int flags);

// The reason for a failure of the calls above, for a message: links and paths that leave the
// demo's directory are named as such, other errors as the system says.
const char* demoWriteReason(int error);
