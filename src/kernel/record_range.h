// Recording ranges of frames (--frames FIRST-LAST, a list of ranges, or ranges handed out on
// standard input): the ranges, their checks against the demo, and the warm-up that brings every
// section to the state a full recording has at a range's FIRST. One run records its ranges in
// turn and loads the demo once.
#pragma once

// Reads "FIRST-LAST" (two whole numbers, 0 or more), several such ranges separated by commas
// (going up, without overlap), or "-" (the ranges come on standard input, one a line, as
// recordRangeNext asks for them). A text that does not parse, or FIRST above LAST, is a fatal error.
void recordRangeParse(const char* text);

// Once the scripts are read: a range needs `record 1`, FIRST must be a frame the recording
// writes (the message names its last frame), and LAST is cut to that last frame.
void recordRangeCheck();

// Puts the run's next range into recordRange; 0 when there is none (the list is done, or standard
// input has ended). A line of standard input that is no range, or one that starts before the frame
// the run stands at, is a fatal error.
int recordRangeNext();

// True when the main loop ended because the range's last frame was written (not on a quit).
int recordRangeDone();

// The first frame the range run draws: FIRST, or earlier where a section of the picture kind runs
// at FIRST (from the frame its run started, and so on for the picture runs those frames meet), and
// always one frame before that, whose GL state (the current colour, say) the next frame inherits.
int recordRangeFirstDrawn();

// Frames a range's warm-up may draw at most, 0 (always, in the engine) for as many as its picture
// sections need, from the start of their runs. With fewer, the range's frames may differ from a
// full recording's: bench/warmup_probe.cpp sets it to measure how many frames a motion blur needs
// before a range that starts inside it matches.
extern int recordRangeDrawLimit;

// Steps the timeline without drawing from the frame the run stands at (the demo start for the first
// range) to recordRangeFirstDrawn(); the main loop draws from there and writes from FIRST.
void recordRangeWarmUp();

// After the run: how long the warm-up took, stepping and drawing, against the range itself, on
// standard error.
void recordRangeReport();
