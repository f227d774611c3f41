// File access over real files and members of zip archives (.dat/.zip) through one interface.
#pragma once

#include <stddef.h>

struct SDL_Surface;
struct FileHandle;      // an open real file or archive member with a read position
struct DirListing;      // an open real directory or archive with a cursor over its entries

#define FILE_MAX_PATH 507  // longer paths are not opened: a candidate archive name must fit in 511

// Opens `path` as a real file, else as a member of the nearest archive (see file.cpp); null if
// found nowhere. Only 'r' and 'b' of `mode` count. A member is checked whole (inflation, length,
// CRC) before it is handed out; an archive that cannot be read or a damaged member gives null
// after one warning naming the archive, the member and the reason.
FileHandle* fileOpen(const char* path, const char* mode);

// Reads up to `count` items of `size` bytes; returns the number of whole items read. Small reads
// are served from a read-ahead buffer; fileSeek and fileTell count the bytes handed out.
size_t fileRead(void* buffer, size_t size, size_t count, FileHandle* file);

// origin 0 start, 1 current, 2 end. Returns the new position or -1 (before the start, or beyond
// the end of an archive member); a failed seek leaves the position unchanged.
long fileSeek(FileHandle* file, long offset, int origin);

long fileTell(FileHandle* file);
void fileClose(FileHandle* file);

// Closes every handle still open. The engine never needs it (a fatal error ends the process);
// a fuzz target that comes back from a fatal error does.
void fileCloseAll();

// A mark of the handles opened so far, and the closing of every handle opened after it: what a
// piece of work left open when a fatal error took it back, while handles of the caller stay.
long fileOpenedSoFar();
void fileCloseOpenedSince(long mark);

// Lists a real directory (bare names, "." and ".." included) or an archive (full member paths),
// the names sorted by byte order whatever order the file system keeps them in.
DirListing* dirOpen(const char* path);
const char* dirRead(DirListing* dir);  // next entry name, or null after the last; valid until dirClose
void dirClose(DirListing* dir);

// The real file whose name matches `path` ignoring case, component by component, when `path`
// itself is not one: 1 with its name in `found`, else 0. Archive members are found ignoring case
// by fileOpen already.
int fileCaseMatch(const char* path, char* found, size_t size);

// Why `path` could not be opened: "not found", naming a file that differs only in case if there is one.
void fileMissingReason(const char* path, char* reason, size_t size);

// Decodes a TGA, BMP, JPEG or PNG picture into 24-bit RGB or 32-bit RGBA (grey, paletted and
// 15/16-bit pictures converted, see imageToTrueColour); null with the reason in *error (a static
// text, kept until the next imageLoad) on failure.
SDL_Surface* imageLoad(const char* path, const char** error);

// Reads one line (ending at LF, at CR, or at a CR LF pair, which stays at its end) into
// `buffer`; at most size - 1 bytes. Returns buffer, or null at end of file.
char* readScriptLine(char* buffer, int size, FileHandle* file);
