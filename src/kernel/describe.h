// The demo as the engine reads it, as one JSON document: for tools that split a recording or draw
// the timeline, so that they never parse scripts on their own.
#pragma once

// Writes the description of the scripts read so far to standard output.
void describeDemo();
