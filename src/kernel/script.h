// Script files: the recursive scan of the data directory and the .kvs reader.
#pragma once

#define SCRIPT_MAX_PATH 255

// Reads every script file under `path`, recursively, in listing order (names sorted by byte order).
void scanScriptDirectory(const char* path);

// The same scan, handing each script path to `read` (the path is valid during the call only).
void scanScriptFiles(const char* path, void (*read)(const char* path));

// Adds the file's sections to allSections and sets its configuration variables.
void loadScriptFile(const char* path);

// After every script is read: the demo must start before it ends (demo_end 0 plays for ever),
// whether the start is demo_start or --start. Fatal otherwise.
void checkDemoSpan();
