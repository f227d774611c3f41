#!/usr/bin/env bash
# Records chunks of a capture planned by tools/capture.sh --prepare, each into a video-only segment:
# the command a cluster runs by task index (docs/cluster/).
#
#   tools/capture/capture_chunk.sh [--keep-frames] PARTS INDEX...
#
# PARTS is the directory the capture prepares (tools/capture.sh --prepare): orvanel (the engine),
# demo.tar (the staged demo) and plan.json (the chunks, see tools/capture/capture_plan.py). INDEX counts
# from 0; several chunks given to one task are recorded by one engine, which loads the demo once.
# Writes PARTS/segments/NNNNN.mp4 (the segment, starting on a key frame) and NNNNN.txt (where it
# ran and how long each step took); with --keep-frames also NNNNN.frames.tar, the TGA frames. A
# segment that is already there is not recorded again. Errors go to standard error as
# "capture: chunk N ...", with the engine's or ffmpeg's own error, and exit code 1; a failed chunk
# leaves no segment. The work is done by tools/capture/capture_worker.py, the same worker that a
# capture with --jobs or --hosts runs on every slot.
set -euo pipefail

keep=()
if [ "${1:-}" = "--keep-frames" ]; then keep=(--keep-frames); shift; fi
[ $# -ge 2 ] || { echo "usage: capture_chunk.sh [--keep-frames] PARTS INDEX..." >&2; exit 1; }
exec /usr/bin/python3 "$(dirname "$0")/capture_worker.py" "${keep[@]}" "$@"
