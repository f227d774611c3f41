// Fuzz support: the fatal hook that jumps back to the target, the working directory, resets.
#include "fuzz_support.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/config.h"
#include "core/report.h"
#include "core/section.h"
#include "platform/file.h"
#include "resources/texture.h"

static const char* fuzzDirectory;

jmp_buf fuzzFatalJump;
int fuzzFatalArmed;

static void fuzzFatalHook(const char* message) {
    fprintf(stderr, "Error: %s\n", message);
    if (fuzzFatalArmed) longjmp(fuzzFatalJump, 1);
    fprintf(stderr, "Error outside a guarded call: %s\n", message);
    abort();
}

// The private directory and the input files in it go when the process ends normally.
static void fuzzRemoveDirectory() {
    DIR* dir = opendir(fuzzDirectory);
    if (!dir) return;
    while (struct dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') unlink(fuzzPath(entry->d_name));
    closedir(dir);
    rmdir(fuzzDirectory);
}

void fuzzSetup() {
    static bool done = false;
    if (done) return;
    done = true;
    reportSetFatalHook(fuzzFatalHook);
    // the fuzzer keeps reading and writing its corpus by the paths it was given: no chdir
    static char pattern[] = "/tmp/orvanel-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) {
        perror("fuzz working directory");
        abort();
    }
    fuzzDirectory = pattern;
    atexit(fuzzRemoveDirectory);
}

const char* fuzzPath(const char* name) {
    static char path[512];
    snprintf(path, sizeof path, "%s/%s", fuzzDirectory, name);
    return path;
}

const char* fuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
    const char* path = fuzzPath(name);
    FILE* f = fopen(path, "wb");
    if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
        perror(path);
        abort();
    }
    return path;
}

static void fuzzFreeSections() {
    while (Section* s = allSections) {
        allSections = s->next;
        for (int i = 0; i < SECTION_MAX_STRINGS; i++) free(s->strings[i]);
        for (int i = 0; i < SECTION_MAX_SPLINES; i++) free(s->splineFiles[i]);
        free(s);
    }
}

void fuzzAfterInput() {
    fileCloseAll();
    // nothing was uploaded, so deleting touches no GL
    for (int i = 0; i < textureTable.count; i++)
        while (textureTable.slots[i]) textureDelete(i);
    textureTable.count = 0;
    fuzzFreeSections();
}
