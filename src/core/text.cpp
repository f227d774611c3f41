// Text routines of the script, spline and object layer readers, and the name tables.
#include "core/text.h"

#include <GL/gl.h>
#include <assert.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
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

static int textIsSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',' || c == '{' || c == '}';
}

// What ends a number: a separator, a comment or the line end.
static int textEndsNumber(char c) {
    return textIsSeparator(c) || c == ';' || textIsLineEnd(c);
}

// The word at `text`, for a message: up to the next separator, at most 63 characters.
static void textFaultWord(char* fault, const char* reason, const char* text) {
    int length = 0;
    while (length < SCRIPT_WORD_SIZE - 1 && !textEndsNumber(text[length])) length++;
    snprintf(fault, TEXT_FAULT_SIZE, "%s '%.*s'", reason, length, text);
}

const char* parseNumber(const char* text, double* value) {
    const char* p = text;
    if (*p == '+' || *p == '-') p++;
    if (strncasecmp(p, "infinity", 8) == 0) p += 8;
    else if (strncasecmp(p, "inf", 3) == 0 || strncasecmp(p, "nan", 3) == 0) p += 3;
    else {
        int digits = 0;
        while (isdigit((unsigned char)*p)) p++, digits++;
        if (*p == '.') {
            p++;
            while (isdigit((unsigned char)*p)) p++, digits++;
        }
        if (digits == 0) return nullptr;
        if (*p == 'e' || *p == 'E') {
            const char* exponent = p + 1;
            if (*exponent == '+' || *exponent == '-') exponent++;
            if (!isdigit((unsigned char)*exponent)) return nullptr;
            while (isdigit((unsigned char)*exponent)) exponent++;
            p = exponent;
        }
    }
    if (!textEndsNumber(*p)) return nullptr;
    // the text is checked above: strtod reads exactly that much, and no hexadecimal form
    char copy[SCRIPT_LINE_SIZE];
    size_t length = (size_t)(p - text);
    if (length >= sizeof copy) return nullptr;
    memcpy(copy, text, length);
    copy[length] = '\0';
    *value = strtod(copy, nullptr);
    return p;
}

int parseNumberValue(const char* text, double* value, char* fault) {
    const char* p = text;
    while (textIsBlank(*p)) p++;
    const char* end = parseNumber(p, value);
    if (end) {
        while (textIsBlank(*end)) end++;
        if (*end == ';' || textIsLineEnd(*end)) return 1;
        p = end;
    }
    textFaultWord(fault, "Invalid number", p);
    return 0;
}

int parseFloatVector(const char* text, float* out, int capacity, char* fault) {
    int count = 0;
    const char* p = text;
    for (;;) {
        while (textIsSeparator(*p)) p++;
        if (*p == ';' || textIsLineEnd(*p)) return count;
        double value;
        const char* end = parseNumber(p, &value);
        if (!end) {
            textFaultWord(fault, "Invalid number", p);
            return TEXT_NOT_A_NUMBER;
        }
        if (count >= capacity) {
            snprintf(fault, TEXT_FAULT_SIZE, "Too many numbers (limited to %d)", capacity);
            return TEXT_TOO_MANY;
        }
        out[count++] = (float)value;
        p = end;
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

const char* parseBlendValue(const char* value, int* source, int* destination, char* fault) {
    char first[SCRIPT_WORD_SIZE], second[SCRIPT_WORD_SIZE];
    if (sscanf(value, "%63s %63s", first, second) != 2) {
        snprintf(fault, TEXT_FAULT_SIZE, "Invalid blend '%s' (two blend factor names)", value);
        return fault;
    }
    *source = blendFactorByName(first);
    *destination = blendFactorByName(second);
    if (*source >= 0 && *destination >= 0) return nullptr;
    snprintf(fault, TEXT_FAULT_SIZE, "Invalid blend factor '%s'", *source < 0 ? first : second);
    return fault;
}

const char* parseAlphaValue(const char* value, int* function, float* from, float* to, char* fault) {
    char name[SCRIPT_WORD_SIZE];
    int used = 0;
    float numbers[2];
    int count = 0;
    if (sscanf(value, "%63s%n", name, &used) == 1) {
        count = parseFloatVector(value + used, numbers, 2, fault);
        if (count == TEXT_NOT_A_NUMBER) return fault;
    }
    if (count != 1 && count != 2) {
        snprintf(fault, TEXT_FAULT_SIZE, "Invalid alpha '%s' (a function name and one or two numbers)", value);
        return fault;
    }
    *from = numbers[0];
    *to = count == 2 ? numbers[1] : numbers[0];
    *function = alphaFuncByName(name);
    if (*function >= 0) return nullptr;
    snprintf(fault, TEXT_FAULT_SIZE, "Invalid alpha function '%s'", name);
    return fault;
}

// Bytes 0x80 to 0x9F of Windows-1252; 0 where the code page leaves a byte undefined (it then
// stands for the control character of its own number).
static const unsigned short textWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E,
    0x0178,
};

// The length of the UTF-8 sequence at `p` and its code point, or 0 when the bytes are no valid
// sequence (a stray continuation byte, a cut or overlong sequence, a surrogate, past U+10FFFF).
static int textUtf8Sequence(const unsigned char* p, unsigned* codePoint) {
    const unsigned lead = p[0];
    int length;
    unsigned value, least;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1F, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0F, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07, least = 0x10000;
    else return 0;
    for (int i = 1; i < length; i++) {
        // the terminating NUL is no continuation byte, so a cut sequence stops here
        if ((p[i] & 0xC0) != 0x80) return 0;
        value = value << 6 | (p[i] & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *codePoint = value;
    return length;
}

unsigned textNextCharacter(const char** text) {
    const unsigned char* p = (const unsigned char*)*text;
    if (*p == 0) return 0;
    unsigned codePoint;
    int length = *p >= 0x80 ? textUtf8Sequence(p, &codePoint) : 0;
    if (length == 0) {
        length = 1;
        codePoint = *p;
        if (*p >= 0x80 && *p <= 0x9F && textWindows1252High[*p - 0x80]) codePoint = textWindows1252High[*p - 0x80];
    }
    *text += length;
    return codePoint;
}

int textWindows1252Byte(unsigned codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return (int)codePoint;
    for (int i = 0; i < 32; i++)
        if (textWindows1252High[i] == codePoint || (!textWindows1252High[i] && codePoint == 0x80u + i))
            return 0x80 + i;
    return -1;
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
