// The sync trace: per frame, the demo time the next frame draws, where the music stands by the
// frames the device took, their difference, what kept the time, and how late the device was.
#include "kernel/sync_trace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include "core/config.h"
#include "core/report.h"
#include "core/state.h"
#include "kernel/timeline.h"
#include "platform/demo_write.h"
#include "platform/sound.h"

static FILE* syncTraceFile = nullptr;
static uint64_t syncTraceStart = 0;

static void syncTraceOpen() {
    if (strcmp(config.sync_trace, "-") == 0) {
        syncTraceFile = stderr;
    } else {
        // the scripts name the file: it is written inside the demo's directory only, never
        // through a link, so that a demo from elsewhere cannot overwrite another file
        const char* problem = demoWritePathProblem(config.sync_trace);
        if (problem) fatalError("Cannot write the sync trace '%s': %s", config.sync_trace, problem);
        int fd = demoWriteOpen(config.sync_trace, O_CREAT | O_TRUNC);
        syncTraceFile = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (!syncTraceFile)
            fatalError("Cannot write the sync trace '%s': %s", config.sync_trace, demoWriteReason(errno));
    }
    syncTraceStart = soundClockNow();
    fprintf(syncTraceFile, "# frame wall demo music diff source gap_ms\n");
}

void syncTraceFrame() {
    if (!config.sync_trace || !*config.sync_trace) return;
    if (!syncTraceFile) syncTraceOpen();
    const char* source = config.record ? "fixed" : playState ? "held" : timelineMusicKeepsTime ? "music" : "timer";
    double wall = (double)(soundClockNow() - syncTraceStart) * 1e-9;
    double demo = demoClock.demoTime;
    double gap = config.sound ? soundTakeLongestGap() * 1000.0 : 0.0;
    // the reading the clock step used, so that a callback in between cannot part the two columns
    if (timelineMusicKeepsTime && !playState && !config.record)
        fprintf(syncTraceFile, "%u %.6f %.6f %.6f %+.6f %s %.1f\n", demoClock.frameCount, wall, demo,
                timelineMusic.counted, demo - timelineMusic.counted, source, gap);
    else
        fprintf(syncTraceFile, "%u %.6f %.6f - - %s %.1f\n", demoClock.frameCount, wall, demo, source, gap);
    // a stalled or killed run still leaves every line it stepped
    fflush(syncTraceFile);
}
