// Shared by the fuzz targets and their replay: the fatal path turned into a return, a private
// working directory for the input files, and resetting the engine's global tables between inputs.
#pragma once

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

// Where fatalError lands while FUZZ_GUARDED runs its body.
extern jmp_buf fuzzFatalJump;
extern int fuzzFatalArmed;

// Once per process: the fatal hook and a private directory for the input files. Fatal messages
// still go to standard error.
void fuzzSetup();

// Runs `body` (a statement); a fatal error inside it comes back here instead of ending the
// process. Engine code is plain C-like code without destructors, so the jump skips nothing.
#define FUZZ_GUARDED(body)                          \
    do {                                            \
        fuzzSetup();                                \
        fuzzFatalArmed = 1;                         \
        if (setjmp(fuzzFatalJump) == 0) { body; }   \
        fuzzFatalArmed = 0;                         \
        fuzzAfterInput();                           \
    } while (0)

// The path of `name` in the private directory; valid until the next call.
const char* fuzzPath(const char* name);

// Writes the input as the file `name` in the private directory; returns its path (fuzzPath).
const char* fuzzWriteFile(const char* name, const uint8_t* data, size_t size);

// Closes file handles a fatal error left open, empties the texture table and frees the sections
// the script reader made.
void fuzzAfterInput();
