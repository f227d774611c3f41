// Reporting: warnings, the fatal path and the two trace streams.
#include "core/report.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "core/section.h"
#include "core/state.h"

static void reportFormat(char* buffer, const char* format, va_list args) {
    // vsnprintf cuts at 1023 characters and always terminates
    vsnprintf(buffer, REPORT_BUFFER_SIZE, format, args);
}

static ReportWarningHook reportWarningHook = nullptr;
static int reportTraceQuiet = 0;
// The kernel trace left a line open ("Parsing file ./a.kvs Line 3... " waits for its result): a
// warning or an error written now starts a line of its own.
static int reportTraceLineOpen = 0;

static void reportEndTraceLine() {
    if (!reportTraceLineOpen) return;
    fputc('\n', stderr);
    reportTraceLineOpen = 0;
}

void reportSetWarningHook(ReportWarningHook hook) {
    reportWarningHook = hook;
}

void reportQuietTrace(int quiet) {
    reportTraceQuiet = quiet;
}

void logWarning(const char* format, ...) {
    char message[REPORT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    reportFormat(message, format, args);
    va_end(args);
    if (reportWarningHook) {
        reportWarningHook(message);
        return;
    }
    reportEndTraceLine();
    fprintf(stderr, "Warning: second %.2f, message '%s'\n", demoClock.demoTime, message);
}

static ReportFatalHook reportFatalHook = nullptr;

void reportSetFatalHook(ReportFatalHook hook) {
    reportFatalHook = hook;
}

[[noreturn]] static void reportFatal(const char* message) {
    reportEndTraceLine();
    if (reportFatalHook) {
        reportFatalHook(message);
    } else {
        fprintf(stderr, "Error: %s\n", message);
        fflush(stderr);
    }
    exit(1);
}

void fatalError(const char* format, ...) {
    char message[REPORT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    reportFormat(message, format, args);
    va_end(args);
    reportFatal(message);
}

void scriptError(const char* message, const char* path, int line) {
    fatalError("%s (file '%s', line %d)", message, path, line);
}

void sectionError(const char* format, ...) {
    char text[REPORT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    reportFormat(text, format, args);
    va_end(args);
    const Section* s = currentSection;
    if (!s) fatalError("%s", text);
    const char* typeName = s->type >= 0 && s->type < SECTION_TYPE_COUNT ? sectionTypes[s->type].name : "?";
    // where the section is declared, in the form script errors use
    if (s->scriptFile)
        fatalError("%s (%d, %f -> %f): %s (file '%s', line %d)", typeName, s->layer, s->startTime, s->endTime, text,
                   s->scriptFile, s->scriptLine);
    fatalError("%s (%d, %f -> %f): %s", typeName, s->layer, s->startTime, s->endTime, text);
}

void traceKernel(const char* format, ...) {
    if (reportTraceQuiet) return;
    char text[REPORT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length <= 0) return;
    fputs(text, stderr);
    // a trace cut at the buffer's end did not reach its line end either
    size_t stored = length < (int)sizeof text ? (size_t)length : sizeof text - 1;
    reportTraceLineOpen = text[stored - 1] != '\n';
}

void traceDebug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
}
