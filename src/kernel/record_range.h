// Recording a range of frames (--frames FIRST-LAST): the range, its checks against the demo, and
// the warm-up that brings every section to the state a full recording has at FIRST.
#pragma once

// Reads "FIRST-LAST" (two whole numbers, 0 or more) into recordRange; a text that does not parse,
// or FIRST above LAST, is a fatal error.
void recordRangeParse(const char* text);

// Once the scripts are read: the range needs `record 1`, FIRST must be a frame the recording
// writes (the message names its last frame), and LAST is cut to that last frame.
void recordRangeCheck();

// The first frame the range run draws: FIRST, or earlier where a section of the picture kind runs
// at FIRST (from the frame its run started, and so on for the picture runs those frames meet), and
// always one frame before that, whose GL state (the current colour, say) the next frame inherits.
int recordRangeFirstDrawn();

// Steps the timeline without drawing from the demo start to recordRangeFirstDrawn(); the main loop
// draws from there and writes from FIRST.
void recordRangeWarmUp();

// After the run: how long the warm-up took, stepping and drawing, against the range itself, on
// standard error.
void recordRangeReport();
