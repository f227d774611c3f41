// Going on after a fatal error: setjmp around a piece of work, longjmp from the fatal hook.
#include "kernel/recover.h"

#include <setjmp.h>
#include <stdio.h>

#include "kernel/shutdown.h"
#include "platform/file.h"

char recoverFailure[REPORT_BUFFER_SIZE];

static jmp_buf* recoverPoint = nullptr;  // where a fatal error returns to, null outside recoverTry

void recoverFatal(const char* message) {
    if (!recoverPoint) {
        engineFatal(message);
        return;
    }
    snprintf(recoverFailure, sizeof recoverFailure, "%s", message);
    jmp_buf* point = recoverPoint;
    recoverPoint = nullptr;
    longjmp(*point, 1);
}

int recoverTry(void (*work)()) {
    jmp_buf point;
    jmp_buf* outer = recoverPoint;
    // volatile: read again after the longjmp
    volatile long opened = fileOpenedSoFar();
    if (setjmp(point)) {
        recoverPoint = outer;
        fileCloseOpenedSince(opened);
        return 0;
    }
    recoverPoint = &point;
    work();
    recoverPoint = outer;
    return 1;
}
