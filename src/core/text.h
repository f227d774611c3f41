// Text routines shared by the script, spline and object layer readers, and the name tables.
#pragma once

#include <stddef.h>

#define SCRIPT_LINE_SIZE 256   // 255 characters, line end included, and the NUL
#define SCRIPT_WORD_SIZE 64    // key, value and each word argument: 63 characters and the NUL

struct NameValue {
    const char* name;
    int value;
};

// Splits a line into its first word and the rest up to the line end. Returns 0 when the key or
// the value does not fit in SCRIPT_WORD_SIZE.
int splitKeyValue(const char* line, char* key, char* value);

// Reads numbers separated by blanks, commas and braces; returns how many were stored.
// More numbers than `capacity` is fatal.
int parseFloatVector(const char* text, float* out, int capacity);

// Value of the first row whose name matches ignoring case, or -1.
int lookupName(const char* name, const NameValue* table, int count);

int blendFactorByName(const char* name);  // GL blend factor or -1
const char* blendFactorName(int value);   // the script's name of a GL blend factor, or null
int alphaFuncByName(const char* name);    // GL comparison function or -1
int renderModeByName(const char* name);   // render mode 1 to 11 or -1

// The value of a "blend" line, two factor names read with "%s %s": null when both are known,
// else the message "Invalid blend" (fewer than two words) or "Invalid blend factor".
const char* parseBlendValue(const char* value, int* source, int* destination);

// The value of an "alpha" line, a function name and one or two numbers read with "%s %f %f" (one
// number serves as both): null when it reads, else "Invalid alpha" or "Invalid alpha function".
const char* parseAlphaValue(const char* value, int* function, float* from, float* to);

// True when `name` ends with `extension` (compared exactly).
int hasSuffix(const char* name, const char* extension);

// True when two paths as scripts write them name the same file: case, a leading "./" and the
// kind of slash do not count.
int sameFileName(const char* a, const char* b);
