// Live editing (--live): the data directory is watched while the demo plays and what changed is
// brought into the running demo at the same demo time.
#pragma once

enum LiveKind {
    LIVE_IGNORE,   // nothing the demo reads, or an archive
    LIVE_SPLINE,   // a spline file: its keys are read again in place
    LIVE_PICTURE,  // a picture in the texture table: decoded and uploaded again
    LIVE_RELOAD    // a script, model or other file a section names: the demo is loaded again
};

// What a change of `path` asks for, judged by its name alone: scripts (.kvs) and models (.3ds,
// .lwo) reload, pictures (.tga .bmp .jpg .jpeg .png) are LIVE_PICTURE, archives (.dat .zip) and
// everything else LIVE_IGNORE. liveKindOf refines this with what the demo names.
int liveKindByName(const char* path);

// What a change of `path` asks for in the demo now loaded: a file a section reads as a spline,
// a picture of the texture table, or a file a section names decides before the name does.
// A removed file only counts when it is a script.
int liveKindOf(const char* path, int removed);

// Start-up with --live: takes over the fatal path, so that an error while loading is a warning,
// starts watching the data directory (the working directory) and reads every script there. A
// script that does not read leaves no section and the message for the window.
void liveReadScripts();

// The loading phase, the replay point of the random generator and the font, as at any start-up;
// a demo that does not load leaves the window black with the message until the next change.
void liveLoadDemoFirst();

// Takes the changes waiting now and loads them; called once per pass of the main loop.
void livePoll();

// stepFrame with its errors caught: a failing frame leaves a black screen with the message.
void liveStepFrame();

