#!/usr/bin/env bash
# Soak benchmark (not a test): plays the bundled demo (or DIR) with `loop 1` in a virtual display for
# MINUTES minutes and samples the engine's resident memory every few seconds. Prints the samples,
# the range of each loop after the first, and the growth from the second loop to the last (the goal
# is 0).
# Usage: tools/dev/soak.sh MINUTES [SAMPLE_SECONDS [DIR]]   (builds build/ when needed)
# MINUTES may have a fraction (0.5).
set -euo pipefail
demo=$(realpath -m "${3:-$(dirname "$0")/../../demo}")
cd "$(dirname "$0")/../.."
usage="usage: tools/dev/soak.sh MINUTES [SAMPLE_SECONDS [DIR]]"
minutes=${1:?$usage}
every=${2:-5}
[[ "$minutes" =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "soak: MINUTES must be a number, not '$minutes'" >&2; exit 1; }
[[ "$every" =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "soak: SAMPLE_SECONDS must be a number, not '$every'" >&2; exit 1; }
[ -d "$demo" ] || { echo "soak: no directory '$demo'" >&2; exit 1; }

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target orvanel >/dev/null

work=$(mktemp -d /tmp/orvanel-soak-XXXXXX)
trap 'kill "$engine" "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
# a copy of the demo that loops, and its length as the engine reads it
demo_end=$(/usr/bin/python3 -c '
import sys
sys.dont_write_bytecode = True
sys.path.insert(0, "tools/lib")
from demo_copy import DemoError, copy_demo, set_settings
try:
    copy_demo(sys.argv[3], sys.argv[1])
    print(set_settings(sys.argv[2], sys.argv[1], "soak", {"loop": 1}, "written by tools/dev/soak.sh")["demo_end"])
except DemoError as error:
    sys.exit("soak: %s" % error)' "$work/demo" ./build/orvanel "$demo")

display=150
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display}" ] && break; sleep 0.1; done

DISPLAY=":$display" SDL_AUDIODRIVER=dummy ./build/orvanel --batch "$work/demo" >"$work/out.log" 2>&1 &
engine=$!
start=$(date +%s)
end=$((start + $(awk "BEGIN { printf \"%d\", $minutes * 60 }")))
echo "seconds rss_kb"
samples="$work/samples"
: >"$samples"
while [ "$(date +%s)" -lt "$end" ] && kill -0 "$engine" 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$engine/status" 2>/dev/null || true)
  [ -n "$rss" ] && echo "$(($(date +%s) - start)) $rss" | tee -a "$samples"
  sleep "$every"
done
if ! kill -0 "$engine" 2>/dev/null; then
  echo "soak: the engine ended before the time was up:" >&2
  tail -5 "$work/out.log" >&2
  exit 1
fi
# Resident memory rises and falls within a loop as sections start and end, so loops are compared
# by their highest and lowest samples, not by single samples at different moments of the demo.
# The first loop ends one demo length after the loading phase; the windows of one demo length
# start at the first sample past it plus a margin for the loading time.
awk -v first="$((${demo_end%.*} + 15))" -v span="${demo_end%.*}" '
  $1 < first { next }
  {
    w = int(($1 - first) / span)
    if (!(w in high) || $2 > high[w]) high[w] = $2
    if (!(w in low) || $2 < low[w]) low[w] = $2
    last = w; lastAt = $1
  }
  END {
    if (last == "") { print "soak: too short a run to pass the first loop"; exit 1 }
    # the last window counts only when it is whole
    if ((lastAt - first) % span < span - 10 && last > 0) last--
    for (w = 0; w <= last; w++) printf "loop %d: %d to %d kB\n", w + 2, low[w], high[w]
    printf "growth from loop 2 to loop %d: highest %+d kB, lowest %+d kB\n", last + 2,
           high[last] - high[0], low[last] - low[0]
  }' "$samples"
