// Going on after a fatal error: live editing and the whole-demo check run loading code whose
// errors are fatal, and take each error back as a message.
#pragma once

#include "core/report.h"

// The fatal message caught by the last recoverTry that failed.
extern char recoverFailure[REPORT_BUFFER_SIZE];

// Runs `work`; 1 when it ended normally, 0 when it raised a fatal error (text in recoverFailure).
// The code this wraps keeps its state in plain records and frees nothing on the way out, so
// leaving it by longjmp loses memory at worst; files it opened and left open are closed here
// (those of the caller stay open).
int recoverTry(void (*work)());

// The fatal hook that makes recoverTry work: inside it, the error returns there; elsewhere it
// takes the ordinary path and ends the process.
void recoverFatal(const char* message);
