// Script files: finding them under the data directory and reading their variables and sections.
#include "kernel/script.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "core/config.h"
#include "core/report.h"
#include "core/section.h"
#include "core/state.h"
#include "core/text.h"
#include "kernel/recover.h"
#include "platform/file.h"

// The word arguments below are read with "%63s".
static_assert(SCRIPT_WORD_SIZE == 64, "scanf widths follow the word size");

// The file being read: where errors point and which section the keyword lines fill.
struct ScriptReader {
    const char* path;
    int line;          // physical line number, from 1
    const char* text;  // the whole line as read, line end included
    Section* section;  // the open section; null before the file's first header
};

typedef void (*ScriptKeywordHandler)(const ScriptReader* reader, Section* s, const char* value);

struct ScriptKeyword {
    const char* name;
    ScriptKeywordHandler handle;  // null: recognised but not allowed
};

[[noreturn]] static void scriptFail(const ScriptReader* reader, const char* message) {
    scriptError(message, reader->path, reader->line);
}

[[noreturn]] static void scriptFailLimit(const ScriptReader* reader, const char* what, int limit) {
    char message[128];
    snprintf(message, sizeof message, "%s too long (limited to %d characters)", what, limit);
    scriptFail(reader, message);
}

static char* scriptCopy(const char* text) {
    char* copy = strdup(text);
    if (!copy) fatalError("Out of memory");
    return copy;
}

// splitKeyValue leaves the key empty when the key was the part that did not fit.
static void scriptSplit(const ScriptReader* reader, char* key, char* value) {
    if (splitKeyValue(reader->text, key, value)) return;
    scriptFailLimit(reader, key[0] ? "Value" : "Key", SCRIPT_WORD_SIZE - 1);
}

// One number and nothing else, or an error naming the word that is not one.
static double scriptNumber(const ScriptReader* reader, const char* value) {
    double number;
    char fault[TEXT_FAULT_SIZE];
    if (!parseNumberValue(value, &number, fault)) scriptFail(reader, fault);
    return number;
}

// "WHAT VALUE (RANGE)" for a number out of its range: the message shows what was read.
[[noreturn]] static void scriptFailValue(const ScriptReader* reader, const char* what, double value,
                                         const char* range) {
    char message[160];
    snprintf(message, sizeof message, "%s %.10g (%s)", what, value, range);
    scriptFail(reader, message);
}

// "WHAT 'WORD'" for a word the reader does not know.
[[noreturn]] static void scriptFailWord(const ScriptReader* reader, const char* what, const char* word) {
    char message[SCRIPT_WORD_SIZE + 64];
    snprintf(message, sizeof message, "%s '%s'", what, word);
    scriptFail(reader, message);
}

static void scriptKeywordStart(const ScriptReader* reader, Section* s, const char* value) {
    double start = scriptNumber(reader, value);
    if (!(start >= 0.0 && start <= CONFIG_MAX_DEMO_TIME)) scriptFailValue(reader, "Invalid start", start, "0 to 10000 seconds");
    s->startTime = (float)start;
    traceKernel("section start: %f\n", s->startTime);
}

// The duration is taken from the start read so far: `end` belongs after `start`.
static void scriptKeywordEnd(const ScriptReader* reader, Section* s, const char* value) {
    double end = scriptNumber(reader, value);
    if (!(end <= CONFIG_MAX_DEMO_TIME)) scriptFailValue(reader, "Invalid end", end, "0 to 10000 seconds");
    if (!((float)end - s->startTime > 0.0f)) {
        char message[160];
        snprintf(message, sizeof message, "Invalid duration: end %.10g is not after start %.10g", end,
                 (double)s->startTime);
        scriptFail(reader, message);
    }
    s->endTime = (float)end;
    s->duration = s->endTime - s->startTime;
    traceKernel("section end: %f\n", s->endTime);
}

static void scriptKeywordLayer(const ScriptReader* reader, Section* s, const char* value) {
    double layer = scriptNumber(reader, value);
    if (!(layer >= -2147483648.0 && layer <= 2147483647.0) || layer != (double)(int)layer)
        scriptFailValue(reader, "Invalid layer", layer, "a whole number from -2147483648 to 2147483647");
    s->layer = (int)layer;
    traceKernel("section layer: %d\n", s->layer);
}

static void scriptKeywordBlend(const ScriptReader* reader, Section* s, const char* value) {
    int src, dst;
    char fault[TEXT_FAULT_SIZE];
    if (const char* error = parseBlendValue(value, &src, &dst, fault)) scriptFail(reader, error);
    s->blendSrc = (GLenum)src;
    s->blendDst = (GLenum)dst;
    s->blendEnabled = 1;
    traceKernel("section blending: source %i and destination %i\n", src, dst);
}

static void scriptKeywordAlpha(const ScriptReader* reader, Section* s, const char* value) {
    int func;
    float from, to;
    char fault[TEXT_FAULT_SIZE];
    if (const char* error = parseAlphaValue(value, &func, &from, &to, fault)) scriptFail(reader, error);
    s->alphaFunc = (GLenum)func;
    s->alphaFrom = from;
    s->alphaTo = to;
    s->alphaEnabled = 1;
    traceKernel("section alpha: from %f to %f\n", from, to);
}

[[noreturn]] static void scriptFailTooMany(const ScriptReader* reader, const char* what, int limit) {
    char message[64];
    snprintf(message, sizeof message, "Too many %s (limited to %d)", what, limit);
    scriptFail(reader, message);
}

// Several param lines append to the same vector; a line with more numbers than are left of it
// is the vector's overflow.
static void scriptKeywordParam(const ScriptReader* reader, Section* s, const char* value) {
    if (s->paramCount >= SECTION_MAX_PARAMS) scriptFailTooMany(reader, "params", SECTION_MAX_PARAMS);
    char fault[TEXT_FAULT_SIZE];
    int count = parseFloatVector(value, s->params + s->paramCount, SECTION_MAX_PARAMS - s->paramCount, fault);
    if (count == TEXT_TOO_MANY) scriptFailWord(reader, "Script: too many floats in vector", value);
    if (count < 0) scriptFail(reader, fault);
    s->paramCount += count;
    traceKernel("%i parameters found\n", count);
}

static void scriptKeywordString(const ScriptReader* reader, Section* s, const char* value) {
    if (s->stringCount >= SECTION_MAX_STRINGS) scriptFailTooMany(reader, "strings", SECTION_MAX_STRINGS);
    s->strings[s->stringCount++] = scriptCopy(value);
    traceKernel("found string \"%s\"\n", value);
}

// Without a number the keys are spread over the section's duration as read so far.
static void scriptKeywordSpline(const ScriptReader* reader, Section* s, const char* value) {
    if (s->splineCount >= SECTION_MAX_SPLINES) scriptFailTooMany(reader, "splines", SECTION_MAX_SPLINES);
    char file[SCRIPT_WORD_SIZE];
    int used = 0;
    if (sscanf(value, "%63s%n", file, &used) != 1)
        scriptFail(reader, "Invalid spline '' (a spline file name and an optional duration)");
    const char* rest = value + used;
    while (*rest == ' ' || *rest == '\t') rest++;
    float duration = s->duration;
    if (*rest && *rest != ';') duration = (float)scriptNumber(reader, rest);
    s->splineFiles[s->splineCount] = scriptCopy(file);
    s->splineDurations[s->splineCount] = duration;
    s->splineCount++;
    traceKernel("new spline found\n");
}

// The position in this table is the keyword's number.
static const ScriptKeyword sectionKeywords[] = {
    {"start", scriptKeywordStart},   {"end", scriptKeywordEnd},
    {"layer", scriptKeywordLayer},   {"blend", scriptKeywordBlend},
    {"alpha", scriptKeywordAlpha},   {"param", scriptKeywordParam},
    {"string", scriptKeywordString}, {"spline", scriptKeywordSpline},
    {"modify", nullptr},
};

// An unknown key falls back on its first letter: "c" spline, "f" param, "s" string.
static ScriptKeywordHandler scriptFindKeyword(const char* key) {
    for (const ScriptKeyword& keyword : sectionKeywords)
        if (strcasecmp(key, keyword.name) == 0) return keyword.handle;
    switch (key[0]) {
    case 'c': return scriptKeywordSpline;
    case 'f': return scriptKeywordParam;
    case 's': return scriptKeywordString;
    default: return nullptr;
    }
}

static void scriptReadKeywordLine(const ScriptReader* reader) {
    char key[SCRIPT_WORD_SIZE], value[SCRIPT_WORD_SIZE];
    scriptSplit(reader, key, value);
    ScriptKeywordHandler handle = scriptFindKeyword(key);
    if (!handle) {
        traceKernel("Examined line: \"%s\" but ", reader->text);
        char message[SCRIPT_WORD_SIZE + 64];
        snprintf(message, sizeof message, "unknown section variable '%s' was found", key);
        scriptFail(reader, message);
    }
    handle(reader, reader->section, value);
}

static void scriptReadVariableLine(const ScriptReader* reader) {
    char key[SCRIPT_WORD_SIZE], value[SCRIPT_WORD_SIZE];
    scriptSplit(reader, key, value);
    const ConfigVariable* variable = configVariableByName(key);
    if (!variable) scriptFailWord(reader, "Unknown variable", key);
    if (variable->type == CONFIG_STRING) {
        *(char**)variable->value = scriptCopy(value);
    } else {
        double number = scriptNumber(reader, value);
        int inRange = number >= variable->low && number <= variable->high;
        if (!inRange || (variable->type == CONFIG_INT && number != floor(number))) {
            char message[160];
            snprintf(message, sizeof message, "%s %.10g out of range (%.10g to %.10g%s)", variable->name, number,
                     variable->low, variable->high, variable->type == CONFIG_INT ? ", a whole number" : "");
            scriptFail(reader, message);
        }
        if (variable->type == CONFIG_INT) *(int*)variable->value = (int)number;
        else *(float*)variable->value = (float)number;
    }
    configMarkSet(variable);
    traceKernel("done.\n");
}

// "[image]": the first word after the bracket, less its last character (the closing bracket).
static Section* scriptReadHeader(const ScriptReader* reader) {
    const char* p = reader->text + 1;
    while (*p == ' ' || *p == '\t') p++;
    size_t word = strcspn(p, " \t\r\n");
    size_t length = word > 0 ? word - 1 : 0;
    if (length > SCRIPT_WORD_SIZE - 1) scriptFailLimit(reader, "Section name", SCRIPT_WORD_SIZE - 1);
    char name[SCRIPT_WORD_SIZE];
    memcpy(name, p, length);
    name[length] = '\0';
    int type = sectionTypeByName(name);
    Section* section = type >= 0 ? sectionCreate(type) : nullptr;
    traceKernel("section name: %s created\n", name);
    if (!section) {
        char message[SCRIPT_WORD_SIZE + 32];
        snprintf(message, sizeof message, "Unknown section '%s'", name);
        scriptFail(reader, message);
    }
    section->scriptFile = scriptCopy(reader->path);
    section->scriptLine = reader->line;
    return section;
}

// Nothing but spaces and tabs before the line end: an empty line, however many blanks it holds.
static int scriptLineIsBlank(const char* line) {
    char after = line[strspn(line, " \t")];
    return after == '\0' || after == '\n' || after == '\r';
}

// A line without a line end is either the file's last line or one that did not fit. The byte
// read to tell them apart is given back: a reader that goes on skips the rest of the line.
static void scriptCheckLineLength(const ScriptReader* reader, const char* buffer, FileHandle* file) {
    if (memchr(buffer, '\n', SCRIPT_LINE_SIZE) || memchr(buffer, '\r', SCRIPT_LINE_SIZE)) return;
    unsigned char next;
    if (fileRead(&next, 1, 1, file) != 1) return;
    fileSeek(file, -1, 1);
    scriptFailLimit(reader, "Line", SCRIPT_LINE_SIZE - 1);
}

// A section that ends here without an `end` line has an end time of 0 and is never played: the
// maker forgot the line. The loading section is never played anyway.
static void scriptCloseSection(const ScriptReader* reader) {
    const Section* s = reader->section;
    if (!s || s->type == SECTION_LOADING || s->duration > 0.0f) return;
    logWarning("Section '%s' has no end: it is never played (file '%s', line %d)", sectionTypes[s->type].name,
               reader->path, s->scriptLine);
}

// One line of the file, classified by its first character.
static void scriptReadLine(ScriptReader* reader, FileHandle* file) {
    const char* buffer = reader->text;
    traceKernel("    Parsing file %s Line %i... ", reader->path, reader->line);
    scriptCheckLineLength(reader, buffer, file);
    char first = buffer[0];
    if (first == ';' || scriptLineIsBlank(buffer))
        traceKernel("comments found or empty line: ignoring this line.\n");
    else if (first == '[')
        reader->section = scriptReadHeader(reader);
    else if (!reader->section)
        scriptReadVariableLine(reader);
    else
        scriptReadKeywordLine(reader);
}

// The reading of one file, line by line. With `failed`, a line that fails is told to it and the
// reading goes on (the whole-demo check); without, the first error is fatal.
struct ScriptFileRun {
    ScriptReader reader;
    FileHandle* file;
    char buffer[SCRIPT_LINE_SIZE];
    void (*failed)(const char* message);
    Section** leftOut;  // the sections with a line that failed: taken out of allSections at the end
    int leftOutCount;
    int leftOutCapacity;
    ScriptFileResult* result;
};

static ScriptFileRun* scriptRun = nullptr;  // the run whose line recoverTry reads now

static void scriptReadRunLine() {
    scriptReadLine(&scriptRun->reader, scriptRun->file);
}

// The lines of a section whose header failed are still checked, in a section of their own that
// nothing keeps.
static Section scriptDiscarded;

static void scriptLeaveOut(ScriptFileRun* run, Section* s) {
    if (!s || s == &scriptDiscarded) return;
    for (int i = 0; i < run->leftOutCount; i++)
        if (run->leftOut[i] == s) return;
    if (run->leftOutCount == run->leftOutCapacity) {
        int capacity = run->leftOutCapacity ? run->leftOutCapacity * 2 : 16;
        Section** grown = (Section**)realloc(run->leftOut, (size_t)capacity * sizeof(Section*));
        if (!grown) fatalError("Out of memory");
        run->leftOut = grown;
        run->leftOutCapacity = capacity;
    }
    run->leftOut[run->leftOutCount++] = s;
    if (s->type == SECTION_LOADING) run->result->loadingLeftOut++;
}

static int scriptLeftOutOf(const ScriptFileRun* run, const Section* s) {
    if (s == &scriptDiscarded) return 1;
    for (int i = 0; i < run->leftOutCount; i++)
        if (run->leftOut[i] == s) return 1;
    return 0;
}

// After a line too long for the reader, its remainder is no line of its own.
static void scriptSkipRestOfLine(FileHandle* file) {
    unsigned char c;
    while (fileRead(&c, 1, 1, file) == 1) {
        if (c == '\n') return;
        if (c == '\r') {
            if (fileRead(&c, 1, 1, file) == 1 && c != '\n') fileSeek(file, -1, 1);
            return;
        }
    }
}

static void scriptReadFile(ScriptFileRun* run) {
    ScriptReader* reader = &run->reader;
    // cleared before each read so that the line end test above never sees an earlier line
    memset(run->buffer, 0, sizeof run->buffer);
    while (readScriptLine(run->buffer, SCRIPT_LINE_SIZE, run->file)) {
        reader->text = run->buffer;
        // a header closes the section before it, said before the header's own trace line; a
        // section with a failed line is not told about again
        if (run->buffer[0] == '[' && !scriptLeftOutOf(run, reader->section)) scriptCloseSection(reader);
        if (!run->failed) {
            scriptReadLine(reader, run->file);
        } else {
            Section* before = allSections;
            scriptRun = run;
            if (!recoverTry(scriptReadRunLine)) {
                run->failed(recoverFailure);
                run->result->errors++;
                const int header = run->buffer[0] == '[';
                // a header that failed made no section, or one that is taken out again
                if (!header) scriptLeaveOut(run, reader->section);
                else if (allSections != before) scriptLeaveOut(run, allSections);
                if (header) {
                    memset(&scriptDiscarded, 0, sizeof scriptDiscarded);
                    scriptDiscarded.scriptLine = reader->line;
                    reader->section = &scriptDiscarded;
                }
                if (!memchr(run->buffer, '\n', SCRIPT_LINE_SIZE) && !memchr(run->buffer, '\r', SCRIPT_LINE_SIZE))
                    scriptSkipRestOfLine(run->file);
            }
        }
        reader->line++;
        memset(run->buffer, 0, sizeof run->buffer);
    }
    if (!scriptLeftOutOf(run, reader->section)) scriptCloseSection(reader);
}

void loadScriptFile(const char* path) {
    ScriptFileResult result = {};
    loadScriptFileGoingOn(path, nullptr, &result);
}

void loadScriptFileGoingOn(const char* path, void (*failed)(const char* message), ScriptFileResult* result) {
    traceKernel("    dkernel:loadScriptFile: Opening script file %s... ", path);
    ScriptFileRun run = {};
    run.reader = {path, 1, nullptr, nullptr};
    run.failed = failed;
    run.result = result;
    run.file = fileOpen(path, "rt");
    if (!run.file) fatalError("error opening script file '%s'", path);
    traceKernel("done.\n");
    scriptReadFile(&run);
    fileClose(run.file);
    // what a failed line leaves of a section would only add errors that are not there
    for (Section** link = &allSections; *link;) {
        if (scriptLeftOutOf(&run, *link)) *link = (*link)->next;
        else link = &(*link)->next;
    }
    free(run.leftOut);
}

// The real directories one scan has read, by device and inode: a symbolic link back up the tree
// (or a second link to one directory) would read the same scripts again.
static struct {
    dev_t* devices;
    ino_t* inodes;
    int count;
    int capacity;
} scriptScanSeen = {};

// 1 when `path` is a real directory not read yet in this scan (it is noted), 0 when it was.
// Archives and plain files have nothing to loop through and always pass.
static int scriptFirstVisit(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return 1;
    for (int i = 0; i < scriptScanSeen.count; i++)
        if (scriptScanSeen.devices[i] == info.st_dev && scriptScanSeen.inodes[i] == info.st_ino) return 0;
    if (scriptScanSeen.count == scriptScanSeen.capacity) {
        int capacity = scriptScanSeen.capacity ? scriptScanSeen.capacity * 2 : 32;
        dev_t* devices = (dev_t*)realloc(scriptScanSeen.devices, (size_t)capacity * sizeof(dev_t));
        if (devices) scriptScanSeen.devices = devices;
        ino_t* inodes = (ino_t*)realloc(scriptScanSeen.inodes, (size_t)capacity * sizeof(ino_t));
        if (inodes) scriptScanSeen.inodes = inodes;
        if (!devices || !inodes) fatalError("Out of memory");
        scriptScanSeen.capacity = capacity;
    }
    scriptScanSeen.devices[scriptScanSeen.count] = info.st_dev;
    scriptScanSeen.inodes[scriptScanSeen.count] = info.st_ino;
    scriptScanSeen.count++;
    return 1;
}

// Sub-directories are read completely at the place where they appear in the listing.
static void scriptScanTree(const char* path, void (*read)(const char* path)) {
    DirListing* dir = dirOpen(path);
    if (!dir) return;
    if (!scriptFirstVisit(path)) {
        logWarning("Directory '%s' was read already (a link back into the tree?): left out", path);
        dirClose(dir);
        return;
    }
    while (const char* name = dirRead(dir)) {
        if (strcasecmp(name, ".") == 0 || strcasecmp(name, "..") == 0 ||
            strcasecmp(name, "Orvanel.app") == 0)
            continue;
        char child[SCRIPT_MAX_PATH + 1];
        if (snprintf(child, sizeof child, "%s/%s", path, name) >= (int)sizeof child)
            fatalError("Script path too long (limited to %d characters): '%s/%s'", SCRIPT_MAX_PATH, path,
                       name);
        scriptScanTree(child, read);
        // the child path ends with the entry name, and stays valid across the recursion
        if (hasSuffix(child, ".kvs")) read(child);
    }
    dirClose(dir);
}

void scanScriptFiles(const char* path, void (*read)(const char* path)) {
    scriptScanSeen.count = 0;
    scriptScanTree(path, read);
}

void scanScriptDirectory(const char* path) {
    scanScriptFiles(path, loadScriptFile);
}

void checkDemoSpan() {
    if (engine.startGiven && engine.startTime > CONFIG_MAX_DEMO_TIME)
        fatalError("--start %g out of range (0 to %g)", engine.startTime, CONFIG_MAX_DEMO_TIME);
    if (config.demo_end == 0.0f) return;
    if (engine.startGiven && engine.startTime >= config.demo_end)
        fatalError("--start %g is not before demo_end %g", engine.startTime, config.demo_end);
    if (!engine.startGiven && config.demo_start >= config.demo_end)
        fatalError("demo_start %g is not before demo_end %g", config.demo_start, config.demo_end);
}
