// Script files: the recursive scan of the data directory and the .kvs reader.
#pragma once

#define SCRIPT_MAX_PATH 255

// Reads every script file under `path`, recursively, in listing order (names sorted by byte order).
void scanScriptDirectory(const char* path);

// The same scan, handing each script path to `read` (the path is valid during the call only).
void scanScriptFiles(const char* path, void (*read)(const char* path));

// Adds the file's sections to allSections and sets its configuration variables.
void loadScriptFile(const char* path);

// What loadScriptFileGoingOn met in one file.
struct ScriptFileResult {
    int errors;          // lines that failed
    int loadingLeftOut;  // loading sections left out for a failed line
};

// Reads the file as loadScriptFile does, but a line that fails is handed to `failed` (a null
// `failed`: fatal, as loadScriptFile) and the reading goes on with the next line; every section
// with a line that failed is left out of allSections, and the lines after a header that failed
// are checked and dropped. Needs the recovering fatal hook (kernel/recover.h) when `failed` is
// given. A file that cannot be opened is fatal.
void loadScriptFileGoingOn(const char* path, void (*failed)(const char* message), ScriptFileResult* result);

// After every script is read: the demo must start before it ends (demo_end 0 plays for ever),
// whether the start is demo_start or --start. Fatal otherwise.
void checkDemoSpan();
