#!/usr/bin/env bash
# Draws a demo's timeline on one self-contained HTML page: a row per layer in draw order, each
# section a bar coloured by its family with its spline channels as curves, the music's waveform,
# thumbnails of a small recording, a ruler in seconds (and beats when the scripts set bpm), details
# on click, zoom and pan.
#
#   tools/demo-map.sh [--thumbnails FPS] [--out FILE] [--binary FILE] [DIR]
#
# DIR is the demo's data directory (the bundled demo/ by default); the page goes to FILE
# (DIR/video/map.html by default). FPS is the thumbnails' rate in frames per second of demo time
# (2 by default, 0 for none); they are recorded by tools/capture.sh from a scratch copy of the demo.
# The engine is installed and built first, unless --binary names an engine binary to use.
set -euo pipefail

thumbnails=2
out=
dir=
binary=
while [ $# -gt 0 ]; do
  case "$1" in
    --thumbnails) thumbnails=${2:?--thumbnails needs a number}; shift 2 ;;
    --out) out=${2:?--out needs a file name}; shift 2 ;;
    --binary) binary=${2:?--binary needs a file name}; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "demo-map: unknown option $1" >&2; exit 1 ;;
    *) dir=$1; shift ;;
  esac
done

[[ "$thumbnails" =~ ^[0-9]+([.][0-9]+)?$ ]] && awk "BEGIN { exit !($thumbnails <= 25) }" ||
  { echo "demo-map: --thumbnails must be a number from 0 (none) to 25" >&2; exit 1; }
top="$(cd "$(dirname "$0")/.." && pwd)"
if [ -n "$dir" ] && [ ! -d "$dir" ]; then
  echo "demo-map: '$dir' is no directory (see tools/demo-map.sh --help)" >&2
  exit 1
fi
dir="${dir:-$top/demo}"
if [ -z "$binary" ]; then
  "$top/tools/prepare.sh"
  binary="$top/build/orvanel"
fi
binary="$(realpath "$binary")"
exec /usr/bin/python3 "$top/tools/map/demo_map.py" --binary "$binary" --thumbnails "$thumbnails" \
  ${out:+--out "$out"} "$dir"
