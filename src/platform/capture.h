// Screenshots and recording: the window as 24-bit TGA files.
#pragma once

#include <stddef.h>

// Set while the frame is drawn off screen, in the window's row order: read from there, its rows
// come top first.
extern int captureRowsTopFirst;

// Writes the window to the first free name of screen00.tga to screen99.tga, as a new file; with
// all hundred taken it writes nothing. A file that cannot be written gives a warning.
void saveScreenshot();

// Puts into `name` (room for 13 bytes) the first of screen00.tga to screen99.tga that neither
// stands in the demo's directory (as anything, a link included) nor opens through the file layer
// (an archive's member counts); returns 0 when every one is taken.
int captureScreenshotName(char* name);

// Writes the window to "video/%08d.tga" numbered with the frame count, creating "video" the
// first time. The file is written beside its name and then put in its place, so a link standing
// there is replaced and never written through; "video" itself must not be a link. A frame that
// cannot be written is fatal, naming it and the reason. After captureOpenRaw the frame goes to
// the raw stream instead.
void recordFrame();

// Opens FILE for raw frames ("-": standard output, whose other text then goes to standard error)
// and makes recordFrame write every frame there instead of TGA files: width x height pixels of
// red, green, blue bytes, top row first, nothing between frames. A write that fails (the reader of
// a pipe has gone) is fatal. A named pipe is opened only when a frame is written, and closed again
// by captureEndRawRange.
void captureOpenRaw(const char* path);

// True once captureOpenRaw has chosen where the raw frames go.
int captureRawOpen();

// After a range of frames: closes a named pipe, so that its reader sees the range's end; the next
// frame opens it again. Nothing for other files.
void captureEndRawRange();

// Writes rows of red, green, blue bytes (bottom row first) as a TGA of type 2, or type 10 when
// `compress` is set. Swaps red and blue in `pixels` for the plain type. Returns 0 when the file
// cannot be written (or a side exceeds 65535), with errno telling why.
int writeTga(const char* path, unsigned char* pixels, int width, int height, int compress);

// Run-length encodes `count` pixels of three bytes into `out` (room for count * 4 bytes is always
// enough) in TGA packets of at most 127 pixels; returns the encoded size. Bytes are swapped to
// blue, green, red on the way.
size_t tgaEncodeRle(const unsigned char* pixels, size_t count, unsigned char* out);
