// Screenshots and recorded frames as 24-bit TGA files, plain or run-length encoded.
#include "platform/capture.h"

#include <GL/gl.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/config.h"
#include "core/report.h"
#include "core/state.h"
#include "platform/demo_write.h"
#include "platform/file.h"

#define TGA_MAX_PACKET 127

// Byte order of the pixels handed to the writer.
enum TgaOrder { TGA_RGB, TGA_BGR };

// Grows a buffer kept for the whole run, so that a recorded frame allocates nothing.
static unsigned char* captureGrow(unsigned char** buffer, size_t* capacity, size_t size) {
    if (size > *capacity) {
        free(*buffer);
        *buffer = (unsigned char*)malloc(size);
        if (!*buffer) fatalError("Out of memory");
        *capacity = size;
    }
    return *buffer;
}

// ---------------------------------------------------------------------------------------------
// Run-length encoding

// The word compares and byte swaps below take the first byte in memory as the lowest.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the encoder reads pixels as little-endian words");

static inline uint32_t tgaLoad32(const unsigned char* p) {
    uint32_t value;
    memcpy(&value, p, 4);
    return value;
}

static inline uint64_t tgaLoad64(const unsigned char* p) {
    uint64_t value;
    memcpy(&value, p, 8);
    return value;
}

static inline int tgaSamePixel(const unsigned char* a, const unsigned char* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Pixels equal to pixel i from i on, at most `limit`. Long runs go four pixels (12 bytes) a step.
static inline size_t tgaRunLength(const unsigned char* pixels, size_t i, size_t limit) {
    const unsigned char* p = pixels + i * 3;
    // the pixel's bytes a, b, c repeated: abcabcab and cabc, as little-endian words
    const uint32_t pixel = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
    const uint64_t pattern64 = (uint64_t)pixel | (uint64_t)pixel << 24 | (uint64_t)pixel << 48;
    const uint32_t pattern32 = pixel >> 16 | pixel << 8;
    size_t n = 1;
    while (n + 4 <= limit && tgaLoad64(p + n * 3) == pattern64 && tgaLoad32(p + n * 3 + 8) == pattern32) n += 4;
    while (n < limit && tgaSamePixel(p + n * 3, p)) n++;
    return n;
}

// Pixels of the raw packet from i, at most `limit`: pixel j joins unless the pixel after it
// equals it; the end of the pixels counts as a pixel equal to none.
static inline size_t tgaRawLength(const unsigned char* pixels, size_t i, size_t limit, size_t count) {
    size_t j = i + 1;
    const size_t end = i + limit;
#ifdef __SSE2__
    // five neighbour pairs a step: bytes of pixels j to j + 4 against those of j + 1 to j + 5,
    // where an equal pair shows as three set bits from a multiple of three; the loads reach
    // pixel j + 6, so seven pixels must be left
    while (j + 5 <= end && j + 7 <= count) {
        const __m128i here = _mm_loadu_si128((const __m128i*)(pixels + j * 3));
        const __m128i after = _mm_loadu_si128((const __m128i*)(pixels + j * 3 + 3));
        const unsigned equal = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(here, after));
        const unsigned pairs = equal & (equal >> 1) & (equal >> 2) & 0x1249u;
        if (pairs) return j + (size_t)__builtin_ctz(pairs) / 3 - i;
        j += 5;
    }
#endif
    // a word read at pixel j + 1 stays inside the pixels while j + 2 < count
    const size_t wordEnd = count >= 2 && end > count - 2 ? count - 2 : end;
    while (j < wordEnd && ((tgaLoad32(pixels + j * 3) ^ tgaLoad32(pixels + j * 3 + 3)) & 0xFFFFFFu) != 0) j++;
    while (j < end && !(j + 1 < count && tgaSamePixel(pixels + j * 3, pixels + j * 3 + 3))) j++;
    return j - i;
}

// Copies n pixels in the file's blue, green, red order. Stores may write a few bytes past the
// pixel they copy, always bytes the following pixels overwrite; the last pixel of all (flagged
// by `lastOfAll`) goes byte by byte, so nothing is written past the encoded data.
static inline unsigned char* tgaCopyPixels(unsigned char* out, const unsigned char* p, size_t n, int lastOfAll,
                                           TgaOrder order) {
    if (order == TGA_BGR) {
        memcpy(out, p, n * 3);
        return out + n * 3;
    }
    size_t k = 0;
#ifdef __SSE2__
    // five pixels a step: bytes 3m and 3m + 2 trade places by shifting the register two bytes
    const __m128i middle = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
    const __m128i first = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
    const __m128i last = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    for (; k + 6 <= n; k += 5, p += 15, out += 15) {
        const __m128i v = _mm_loadu_si128((const __m128i*)p);
        const __m128i swapped = _mm_or_si128(_mm_and_si128(v, middle),
                                             _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 2), first),
                                                          _mm_and_si128(_mm_slli_si128(v, 2), last)));
        _mm_storeu_si128((__m128i*)out, swapped);
    }
#endif
    const size_t words = lastOfAll ? n - 1 : n;
    for (; k < words; k++, p += 3, out += 3) {
        uint32_t swapped = __builtin_bswap32(tgaLoad32(p)) >> 8;
        memcpy(out, &swapped, 4);
    }
    if (lastOfAll) {
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        out += 3;
    }
    return out;
}

static inline unsigned char* tgaPutPixel(unsigned char* out, const unsigned char* p, TgaOrder order) {
    out[0] = order == TGA_BGR ? p[0] : p[2];
    out[1] = p[1];
    out[2] = order == TGA_BGR ? p[2] : p[0];
    return out + 3;
}

// A run where a pixel equals the one after it, else a raw packet up to the start of the next
// run; packets span rows. Inlined into the two callers below, each with a constant order.
__attribute__((always_inline)) static inline size_t tgaEncode(const unsigned char* pixels, size_t count,
                                                              unsigned char* out, TgaOrder order) {
    unsigned char* at = out;
    size_t i = 0;
    while (i < count) {
        const unsigned char* p = pixels + i * 3;
        const size_t limit = count - i < TGA_MAX_PACKET ? count - i : TGA_MAX_PACKET;
        if (limit >= 2 && tgaSamePixel(p, p + 3)) {
            size_t n = tgaRunLength(pixels, i, limit);
            *at++ = (unsigned char)((n - 1) | 0x80);
            at = tgaPutPixel(at, p, order);
            i += n;
        } else {
            size_t n = tgaRawLength(pixels, i, limit, count);
            *at++ = (unsigned char)(n - 1);
            at = tgaCopyPixels(at, p, n, i + n == count, order);
            i += n;
        }
    }
    return (size_t)(at - out);
}

static size_t tgaEncodeBgr(const unsigned char* pixels, size_t count, unsigned char* out) {
    return tgaEncode(pixels, count, out, TGA_BGR);
}

size_t tgaEncodeRle(const unsigned char* pixels, size_t count, unsigned char* out) {
    return tgaEncode(pixels, count, out, TGA_RGB);
}

// ---------------------------------------------------------------------------------------------
// Files

// Writes unless an earlier step failed; keeps the errno of the first failure in *failure.
static void tgaWrite(FILE* file, const void* data, size_t size, int* failure) {
    if (*failure || size == 0) return;
    errno = 0;
    if (fwrite(data, 1, size, file) != size) *failure = errno ? errno : EIO;
}

// The header holds each side in 16 bits.
static int tgaSizeFits(int width, int height) {
    if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) {
        errno = EINVAL;
        return 0;
    }
    return 1;
}

// The whole file, into `file`, which is closed. Plain pixels in red, green, blue order are turned
// to blue, green, red in place.
static int tgaWriteFile(FILE* file, unsigned char* pixels, int width, int height, int compress, TgaOrder order) {
    unsigned char header[18] = {};
    header[2] = compress ? 10 : 2;
    header[12] = (unsigned char)(width & 0xFF);
    header[13] = (unsigned char)(width >> 8);
    header[14] = (unsigned char)(height & 0xFF);
    header[15] = (unsigned char)(height >> 8);
    header[16] = 24;
    const size_t count = (size_t)width * height;
    int failure = 0;
    tgaWrite(file, header, sizeof header, &failure);
    if (compress) {
        static unsigned char* encodeBuffer = nullptr;
        static size_t encodeCapacity = 0;
        unsigned char* encoded = captureGrow(&encodeBuffer, &encodeCapacity, count * 4 + 4);
        size_t size = order == TGA_BGR ? tgaEncodeBgr(pixels, count, encoded) : tgaEncodeRle(pixels, count, encoded);
        tgaWrite(file, encoded, size, &failure);
    } else {
        if (order == TGA_RGB)
            for (size_t i = 0; i < count * 3; i += 3) {
                unsigned char red = pixels[i];
                pixels[i] = pixels[i + 2];
                pixels[i + 2] = red;
            }
        tgaWrite(file, pixels, count * 3, &failure);
    }
    errno = 0;
    // buffered bytes reach the system only here, so a full disk may show up at the close
    if (fclose(file) != 0 && !failure) failure = errno ? errno : EIO;
    if (failure) {
        errno = failure;
        return 0;
    }
    return 1;
}

int writeTga(const char* path, unsigned char* pixels, int width, int height, int compress) {
    if (!tgaSizeFits(width, height)) return 0;
    FILE* file = fopen(path, "wb");
    return file && tgaWriteFile(file, pixels, width, height, compress, TGA_RGB);
}

// A file descriptor from the demo's own write layer as a stream; -1 stays a failure.
static FILE* captureStream(int fd) {
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

// ---------------------------------------------------------------------------------------------
// The window

int captureRowsTopFirst = 0;

// Reads the whole frame, tightly packed, into the run's buffer, in the rows' order asked for: a
// TGA file stores the bottom row first, a video frame starts at the top.
static unsigned char* captureReadFrame(GLenum format, int topFirst) {
    static unsigned char* pixels = nullptr;
    static size_t capacity = 0;
    static unsigned char* turned = nullptr;
    static size_t turnedCapacity = 0;
    const size_t rowBytes = (size_t)config.gl_width * 3;
    const size_t size = rowBytes * config.gl_height;
    captureGrow(&pixels, &capacity, size);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, config.gl_width, config.gl_height, format, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (captureRowsTopFirst == topFirst) return pixels;
    captureGrow(&turned, &turnedCapacity, size);
    for (int y = 0; y < config.gl_height; y++)
        memcpy(turned + rowBytes * y, pixels + rowBytes * (config.gl_height - 1 - y), rowBytes);
    return turned;
}

// Blue, green, red is the order a TGA file stores, so a plain file is written without a pass over
// the pixels.
static int captureWriteWindow(FILE* file) {
    return tgaWriteFile(file, captureReadFrame(GL_BGR, 0), config.gl_width, config.gl_height, config.compress_tga,
                        TGA_BGR);
}

int captureScreenshotName(char* name) {
    strcpy(name, "screen00.tga");
    for (int i = 0; i < 100; i++) {
        name[6] = (char)('0' + i / 10);
        name[7] = (char)('0' + i % 10);
        // anything by that name is taken, a link that leads nowhere included: it is not written through
        struct stat info;
        if (lstat(name, &info) == 0) continue;
        FileHandle* existing = fileOpen(name, "rb");
        if (!existing) return 1;
        fileClose(existing);
    }
    return 0;
}

void saveScreenshot() {
    char name[16];
    if (!captureScreenshotName(name)) return;
    if (!tgaSizeFits(config.gl_width, config.gl_height)) {
        logWarning("Cannot write screenshot '%s': %s", name, strerror(errno));
        return;
    }
    // a new file only: a screenshot never replaces anything
    FILE* file = captureStream(demoWriteOpenAt(AT_FDCWD, name, O_CREAT | O_EXCL));
    if (!file || !captureWriteWindow(file)) {
        int reason = errno;
        if (file) unlink(name);
        logWarning("Cannot write screenshot '%s': %s", name, demoWriteReason(reason));
    }
}

// ---------------------------------------------------------------------------------------------
// Raw frames for an encoder reading a pipe

static int captureRawFd = -1;
static char captureRawName[64 + 4];  // "standard output" or the file's name, quoted and cut short
// A named pipe is opened when a range's first frame is written and closed after its last, so that
// each range can have a reader of its own; by its name, from the directory the engine started in.
static char* captureRawPipe = nullptr;
static int captureRawDirectory = -1;

void captureOpenRaw(const char* path) {
    struct stat info;
    if (strcmp(path, "-") == 0) {
        fflush(stdout);
        captureRawFd = dup(STDOUT_FILENO);
        // the traces and prints meant for standard output would mix with the pixels
        if (captureRawFd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
            fatalError("Cannot keep standard output for the raw frames: %s", strerror(errno));
        snprintf(captureRawName, sizeof captureRawName, "standard output");
    } else if (stat(path, &info) == 0 && S_ISFIFO(info.st_mode)) {
        // the data directory is entered later, and the name may be relative
        captureRawDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        captureRawPipe = strdup(path);
        if (captureRawDirectory < 0 || !captureRawPipe)
            fatalError("Cannot keep the directory of '%s' for the raw frames: %s", path, strerror(errno));
        snprintf(captureRawName, sizeof captureRawName, "'%.60s'", path);
    } else {
        captureRawFd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (captureRawFd < 0) fatalError("Cannot open '%s' for the raw frames: %s", path, strerror(errno));
        snprintf(captureRawName, sizeof captureRawName, "'%.60s'", path);
    }
    // a reader that goes away shows as a failed write, which ends the recording with a message
    signal(SIGPIPE, SIG_IGN);
}

int captureRawOpen() {
    return captureRawFd >= 0 || captureRawPipe != nullptr;
}

void captureEndRawRange() {
    if (!captureRawPipe || captureRawFd < 0) return;
    close(captureRawFd);
    captureRawFd = -1;
}

static void captureWriteRaw() {
    if (captureRawFd < 0) {
        // waits for the pipe's reader
        do captureRawFd = openat(captureRawDirectory, captureRawPipe, O_WRONLY | O_CLOEXEC);
        while (captureRawFd < 0 && errno == EINTR);
        if (captureRawFd < 0)
            fatalError("Cannot open %s for the raw frames: %s", captureRawName, strerror(errno));
    }
    const size_t size = (size_t)config.gl_width * 3 * config.gl_height;
    const unsigned char* at = captureReadFrame(GL_RGB, 1);
    size_t left = size;
    while (left > 0) {
        ssize_t written = write(captureRawFd, at, left);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EPIPE)
            fatalError("Cannot write frame %u to %s: the reader has closed it (the encoder stopped?)",
                       (unsigned)demoClock.frameCount, captureRawName);
        if (written <= 0)
            fatalError("Cannot write frame %u to %s: %s", (unsigned)demoClock.frameCount, captureRawName,
                       written < 0 ? strerror(errno) : "nothing was written");
        at += written;
        left -= (size_t)written;
    }
}

// The frame goes to a file of its own beside its final name, which then takes its place: a link
// that stood at that name is replaced, never written through, and no reader sees half a frame.
static int captureWriteFrameFile(int directory, const char* name) {
    if (!tgaSizeFits(config.gl_width, config.gl_height)) return 0;
    char partial[48];
    snprintf(partial, sizeof partial, "%s.partial", name);
    int fd = demoWriteOpenAt(directory, partial, O_CREAT | O_EXCL);
    if (fd < 0 && errno == EEXIST) {
        // left by a run that was stopped while writing
        unlinkat(directory, partial, 0);
        fd = demoWriteOpenAt(directory, partial, O_CREAT | O_EXCL);
    }
    FILE* file = captureStream(fd);
    if (!file) return 0;
    if (!captureWriteWindow(file) || renameat(directory, partial, directory, name) != 0) {
        int reason = errno;
        unlinkat(directory, partial, 0);
        errno = reason;
        return 0;
    }
    return 1;
}

void recordFrame() {
    if (captureRawOpen()) {
        captureWriteRaw();
        return;
    }
    char name[32];
    snprintf(name, sizeof name, "%08u.tga", (unsigned)demoClock.frameCount);
    // made when missing, since a missing directory would lose every frame; a link there is refused,
    // since it would take the frames out of the demo's directory
    static int videoDirectory = -1;
    if (videoDirectory < 0) videoDirectory = demoWriteOpenDirectory("video", 1);
    // a recording with a hole in it is no recording: stop at once, leaving no partial frame
    if (videoDirectory < 0 || !captureWriteFrameFile(videoDirectory, name))
        fatalError("Cannot write frame 'video/%s': %s", name, demoWriteReason(errno));
}
