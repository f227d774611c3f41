// The sync trace: one line per frame of demo time against the music's position.
#pragma once

// Writes the line of the frame just stepped when `sync_trace` names a file ("-": standard error);
// the file is made at the first frame, inside the demo's directory only and never through a link.
// Fatal when it cannot be written there.
void syncTraceFrame();
