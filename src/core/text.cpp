// Text routines of the script, spline and object layer readers, and the name tables.
#include "core/text.h"

#include <GL/gl.h>
#include <assert.h>
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "core/report.h"
#include "core/section.h"

#define TEXT_COUNT(table) ((int)(sizeof(table) / sizeof((table)[0])))

static const NameValue blendFactorNames[] = {
    {"ZERO", GL_ZERO},
    {"ONE", GL_ONE},
    {"DST_COLOR", GL_DST_COLOR},
    {"ONE_MINUS_DST_COLOR", GL_ONE_MINUS_DST_COLOR},
    {"SRC_ALPHA", GL_SRC_ALPHA},
    {"ONE_MINUS_SRC_ALPHA", GL_ONE_MINUS_SRC_ALPHA},
    {"DST_ALPHA", GL_DST_ALPHA},
    {"ONE_MINUS_DST_ALPHA", GL_ONE_MINUS_DST_ALPHA},
    {"CONSTANT_COLOR", GL_CONSTANT_COLOR},
    {"ONE_MINUS_CONSTANT_COLOR", GL_ONE_MINUS_CONSTANT_COLOR},
    {"CONSTANT_ALPHA", GL_CONSTANT_ALPHA},
    {"ONE_MINUS_CONSTANT_ALPHA", GL_ONE_MINUS_CONSTANT_ALPHA},
    {"SRC_ALPHA_SATURATE", GL_SRC_ALPHA_SATURATE},
    {"SRC_COLOR", GL_SRC_COLOR},
    {"ONE_MINUS_SRC_COLOR", GL_ONE_MINUS_SRC_COLOR},
};
static_assert(TEXT_COUNT(blendFactorNames) == 15, "blend factor names");

static const NameValue alphaFuncNames[] = {
    {"NEVER", GL_NEVER},   {"LESS", GL_LESS},         {"EQUAL", GL_EQUAL},   {"LEQUAL", GL_LEQUAL},
    {"GREATER", GL_GREATER}, {"NOTEQUAL", GL_NOTEQUAL}, {"GEQUAL", GL_GEQUAL}, {"ALWAYS", GL_ALWAYS},
};
static_assert(TEXT_COUNT(alphaFuncNames) == 8, "alpha function names");

// Render modes of object layer scripts, numbered from 1 in the renderer's order.
static const NameValue renderModeNames[] = {
    {"vertexes", 1}, {"wireframe", 2}, {"color", 3},       {"flat", 4},
    {"shaded", 5},   {"normals", 6},   {"texture", 7},     {"environment", 8},
    {"cell", 9},     {"outline", 10},  {"bump", 11},
};
static_assert(TEXT_COUNT(renderModeNames) == 11, "render mode names");

static int textIsBlank(char c) {
    return c == ' ' || c == '\t';
}

static int textIsLineEnd(char c) {
    return c == '\r' || c == '\n' || c == '\0';
}

// On failure the key is left empty when it was the key that did not fit (a key that fits is
// never empty when a value follows), and the value is left empty.
int splitKeyValue(const char* line, char* key, char* value) {
    const char* p = line;
    key[0] = '\0';
    value[0] = '\0';
    while (textIsBlank(*p)) p++;
    int length = 0;
    while (!textIsBlank(p[length]) && !textIsLineEnd(p[length])) length++;
    if (length > SCRIPT_WORD_SIZE - 1) return 0;
    memcpy(key, p, length);
    key[length] = '\0';
    p += length;
    while (textIsBlank(*p)) p++;
    length = 0;
    while (!textIsLineEnd(p[length])) length++;
    if (length > SCRIPT_WORD_SIZE - 1) return 0;
    memcpy(value, p, length);
    value[length] = '\0';
    return 1;
}

// Only the run of digits, points and minus signs is converted, so "1e3" reads as 1.
int parseFloatVector(const char* text, float* out, int capacity) {
    int count = 0;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == '{') p++;
        int run = (int)strspn(p, "0123456789.-");
        if (run == 0) return count;
        if (count >= capacity) fatalError("Script: too many floats in vector '%s'", text);
        char format[16];
        snprintf(format, sizeof format, "%%%df", run);
        sscanf(p, format, &out[count]);
        count++;
        p += run;
    }
}

int lookupName(const char* name, const NameValue* table, int count) {
    for (int i = 0; i < count; i++)
        if (strcasecmp(name, table[i].name) == 0) return table[i].value;
    return -1;
}

int blendFactorByName(const char* name) {
    return lookupName(name, blendFactorNames, TEXT_COUNT(blendFactorNames));
}

const char* blendFactorName(int value) {
    for (const NameValue& row : blendFactorNames)
        if (row.value == value) return row.name;
    return nullptr;
}

int alphaFuncByName(const char* name) {
    return lookupName(name, alphaFuncNames, TEXT_COUNT(alphaFuncNames));
}

int renderModeByName(const char* name) {
    return lookupName(name, renderModeNames, TEXT_COUNT(renderModeNames));
}

int sectionTypeByName(const char* name) {
    for (int i = 0; i < SECTION_TYPE_COUNT; i++)
        if (strcasecmp(name, sectionTypes[i].name) == 0) return i;
    return -1;
}

// The word arguments are read with "%63s".
static_assert(SCRIPT_WORD_SIZE == 64, "scanf widths follow the word size");

const char* parseBlendValue(const char* value, int* source, int* destination) {
    char first[SCRIPT_WORD_SIZE], second[SCRIPT_WORD_SIZE];
    if (sscanf(value, "%63s %63s", first, second) != 2) return "Invalid blend";
    *source = blendFactorByName(first);
    *destination = blendFactorByName(second);
    return *source < 0 || *destination < 0 ? "Invalid blend factor" : nullptr;
}

const char* parseAlphaValue(const char* value, int* function, float* from, float* to) {
    char name[SCRIPT_WORD_SIZE];
    int items = sscanf(value, "%63s %f %f", name, from, to);
    if (items != 2 && items != 3) return "Invalid alpha";
    if (items == 2) *to = *from;
    *function = alphaFuncByName(name);
    return *function < 0 ? "Invalid alpha function" : nullptr;
}

int hasSuffix(const char* name, const char* extension) {
    size_t nameLength = strlen(name);
    size_t extensionLength = strlen(extension);
    return nameLength >= extensionLength &&
           strcmp(name + nameLength - extensionLength, extension) == 0;
}

int sameFileName(const char* a, const char* b) {
    // "./x", "x" and "X" name one file to the engine; a backslash separates like a slash
    while (a[0] == '.' && (a[1] == '/' || a[1] == '\\')) a += 2;
    while (b[0] == '.' && (b[1] == '/' || b[1] == '\\')) b += 2;
    for (;; a++, b++) {
        char x = *a == '\\' ? '/' : (char)tolower((unsigned char)*a);
        char y = *b == '\\' ? '/' : (char)tolower((unsigned char)*b);
        if (x != y) return 0;
        if (!x) return 1;
    }
}
