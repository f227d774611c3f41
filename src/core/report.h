// Reporting: the kernel trace, warnings and the one fatal path every error takes.
#pragma once

#define REPORT_BUFFER_SIZE 1024  // one message, terminating NUL included

// The last step of the fatal path before the exit, registered by the kernel at start-up: shut the
// engine down and show the "Error" box. Without one (tools and tests that start no engine) the
// message goes to standard error as "Error: TEXT". A hook that does not return (a fuzz target's
// longjmp) keeps the process alive.
typedef void (*ReportFatalHook)(const char* message);
void reportSetFatalHook(ReportFatalHook hook);

// Where warnings go instead of standard error while a tool collects them (null: standard error).
typedef void (*ReportWarningHook)(const char* message);
void reportSetWarningHook(ReportWarningHook hook);

// Non-zero: the kernel trace is not written (a tool that prints its own report).
void reportQuietTrace(int quiet);

// Formats the text and writes "Warning: second %.2f, message '%s'\n" to standard error.
void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats the text, shuts the engine down, shows the "Error" box and exits with code 1.
[[noreturn]] void fatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// fatalError with "%s (file '%s', line %d)".
[[noreturn]] void scriptError(const char* message, const char* path, int line);

// fatalError naming the current section: "%s (%d, %f -> %f): %s", followed by
// " (file '%s', line %d)" with the script and header line that declared it, when known.
[[noreturn]] void sectionError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the formatted text to standard error / standard output; failed writes are ignored.
void traceKernel(const char* format, ...) __attribute__((format(printf, 1, 2)));
void traceDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
