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

#define TEXT_FAULT_SIZE 128  // a reader's reason for refusing a value, NUL included

// Reads one number at `text`: an optional sign, digits with an optional point, an optional
// exponent ("5e-1"), or inf, infinity or nan in any case. Returns the character after it, or
// null when no number starts there or the number runs on into a letter ("1x", "1.2.3").
const char* parseNumber(const char* text, double* value);

// Reads a value that is one number and nothing else, blanks and a ";" comment after it allowed.
// Returns 1, or 0 with "Invalid number 'WORD'" in `fault`.
int parseNumberValue(const char* text, double* value, char* fault);

// Reads numbers separated by blanks, commas and braces up to the line end or a ";" comment;
// returns how many were stored, or with the reason in `fault` TEXT_NOT_A_NUMBER for a word that is
// no number ("Invalid number 'zz'") or TEXT_TOO_MANY for more numbers than `capacity` ("Too many
// numbers (limited to N)").
#define TEXT_NOT_A_NUMBER -1
#define TEXT_TOO_MANY -2
int parseFloatVector(const char* text, float* out, int capacity, char* fault);

// Value of the first row whose name matches ignoring case, or -1.
int lookupName(const char* name, const NameValue* table, int count);

int blendFactorByName(const char* name);  // GL blend factor or -1
const char* blendFactorName(int value);   // the script's name of a GL blend factor, or null
int alphaFuncByName(const char* name);    // GL comparison function or -1
int renderModeByName(const char* name);   // render mode 1 to 11 or -1

// The value of a "blend" line, two factor names read with "%s %s": null when both are known,
// else the message, written into `fault` (TEXT_FAULT_SIZE): "Invalid blend 'VALUE' (...)" for
// fewer than two words, "Invalid blend factor 'NAME'" for the first name that is no factor.
const char* parseBlendValue(const char* value, int* source, int* destination, char* fault);

// The value of an "alpha" line, a function name and one or two numbers (one number serves as
// both): null when it reads, else "Invalid alpha 'VALUE' (...)", "Invalid alpha function 'NAME'"
// or the number reader's message, written into `fault` (TEXT_FAULT_SIZE).
const char* parseAlphaValue(const char* value, int* function, float* from, float* to, char* fault);

// The next character of a script text as the engine reads it, advancing `*text` past it: a valid
// UTF-8 sequence is that character; any other byte is a Windows-1252 character (the code page of
// the engine font), so that a script saved in Latin-1 or Windows-1252 reads as it was written.
// Returns the Unicode code point; 0 at the end of the text (which is not passed).
unsigned textNextCharacter(const char** text);

// The Windows-1252 byte of a code point, or -1 when the code page has none.
int textWindows1252Byte(unsigned codePoint);

// True when `name` ends with `extension` (compared exactly).
int hasSuffix(const char* name, const char* extension);

// True when two paths as scripts write them name the same file: case, a leading "./" and the
// kind of slash do not count.
int sameFileName(const char* a, const char* b);
