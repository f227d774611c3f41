// Screenshots and recorded frames as 24-bit TGA files, plain or run-length encoded.
#include "platform/capture.h"

#include <GL/gl.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "kernel/config.h"
#include "kernel/report.h"
#include "kernel/timeline.h"
#include "resources/file.h"

#define TGA_MAX_PACKET 127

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

static int tgaSamePixel(const unsigned char* a, const unsigned char* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

static unsigned char* tgaPutPixel(unsigned char* out, const unsigned char* rgb) {
    out[0] = rgb[2];
    out[1] = rgb[1];
    out[2] = rgb[0];
    return out + 3;
}

size_t tgaEncodeRle(const unsigned char* pixels, size_t count, unsigned char* out) {
    unsigned char* at = out;
    size_t i = 0;
    while (i < count) {
        const unsigned char* current = pixels + i * 3;
        size_t run = 1;
        while (i + run < count && run < TGA_MAX_PACKET && tgaSamePixel(pixels + (i + run) * 3, current)) run++;
        if (run >= 2) {
            *at++ = (unsigned char)((run - 1) | 0x80);
            at = tgaPutPixel(at, current);
            i += run;
            continue;
        }
        // raw packet: up to the start of the next run, at most 127 pixels
        unsigned char* header = at++;
        size_t raw = 0;
        while (raw < TGA_MAX_PACKET) {
            if (i + 1 < count && tgaSamePixel(pixels + (i + 1) * 3, pixels + i * 3)) break;
            at = tgaPutPixel(at, pixels + i * 3);
            raw++;
            i++;
            if (i == count) break;
        }
        *header = (unsigned char)(raw - 1);
    }
    return (size_t)(at - out);
}

// Writes unless an earlier step failed; keeps the errno of the first failure in *failure.
static void tgaWrite(FILE* file, const void* data, size_t size, int* failure) {
    if (*failure || size == 0) return;
    errno = 0;
    if (fwrite(data, 1, size, file) != size) *failure = errno ? errno : EIO;
}

int writeTga(const char* path, unsigned char* pixels, int width, int height, int compress) {
    // the header holds each side in 16 bits
    if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) {
        errno = EINVAL;
        return 0;
    }
    FILE* file = fopen(path, "wb");
    if (!file) return 0;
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
        tgaWrite(file, encoded, tgaEncodeRle(pixels, count, encoded), &failure);
    } else {
        for (size_t i = 0; i < count * 3; i += 3) {
            unsigned char red = pixels[i];
            pixels[i] = pixels[i + 2];
            pixels[i + 2] = red;
        }
        tgaWrite(file, pixels, count * 3, &failure);
    }
    errno = 0;
    // buffered bytes reach the disk only here, so a full disk may show up at the close
    if (fclose(file) != 0 && !failure) failure = errno ? errno : EIO;
    if (failure) {
        errno = failure;
        return 0;
    }
    return 1;
}

// Reads the whole window, tightly packed, into the run's buffer.
static unsigned char* captureReadWindow() {
    static unsigned char* pixels = nullptr;
    static size_t capacity = 0;
    captureGrow(&pixels, &capacity, (size_t)config.gl_width * config.gl_height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, config.gl_width, config.gl_height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
}

int captureScreenshotName(char* name) {
    strcpy(name, "screen00.tga");
    for (int i = 0; i < 100; i++) {
        name[6] = (char)('0' + i / 10);
        name[7] = (char)('0' + i % 10);
        FileHandle* existing = fileOpen(name, "rb");
        if (!existing) return 1;
        fileClose(existing);
    }
    return 0;
}

void saveScreenshot() {
    char name[16];
    if (!captureScreenshotName(name)) return;
    unsigned char* pixels = captureReadWindow();
    if (!writeTga(name, pixels, config.gl_width, config.gl_height, config.compress_tga))
        logWarning("Cannot write screenshot '%s': %s", name, strerror(errno));
}

void recordFrame() {
    static int videoDirectoryReady = 0;
    if (!videoDirectoryReady) {
        // a missing directory would lose every frame
        if (mkdir("video", 0755) != 0 && errno != EEXIST)
            logWarning("Cannot create directory 'video': %s", strerror(errno));
        videoDirectoryReady = 1;
    }
    char name[32];
    snprintf(name, sizeof name, "video/%08u.tga", (unsigned)demoClock.frameCount);
    unsigned char* pixels = captureReadWindow();
    if (!writeTga(name, pixels, config.gl_width, config.gl_height, config.compress_tga))
        logWarning("Cannot write frame '%s': %s", name, strerror(errno));
}
