#!/usr/bin/env bash
# Saves a PNG picture of the start-up configuration dialog, shown by the real engine under a
# private Xvfb server, then leaves the dialog with Exit.
#
# Usage: tools/dev/dialog-screenshot.sh [output.png] [path to the orvanel binary]
#   defaults: dialog.png in the current directory, build/orvanel
# Set ORVANEL_SHOT_ERROR=1 to picture the "Error" message box instead: the dialog's Start is
# pressed on a script whose texture_detail the list does not have.
set -euo pipefail

here="$(cd "$(dirname "$0")/../.." && pwd)"
output="$(realpath -m "${1:-dialog.png}")"
binary="$(realpath -m "${2:-$here/build/orvanel}")"
[ -x "$binary" ] || { echo "dialog-screenshot: no engine at $binary (build it first)" >&2; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""
engine_pid=""
cleanup() {
  [ -n "$engine_pid" ] && kill "$engine_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=70
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X${display}" ] && break
  sleep 0.1
done
export DISPLAY=":$display"

# the dialog comes before any section is loaded, so the demo needs nothing else
{
  echo "config_dialog 1"
  echo "sound 0"
  [ "${ORVANEL_SHOT_ERROR:-0}" = 1 ] && echo "texture_detail 7"
} >"$work/demo.kvs"
(cd "$work" && exec "$binary" . >"$work/out.txt" 2>"$work/err.txt") &
engine_pid=$!

win="$(timeout 30 xdotool search --sync --name '^Kavrel$' | head -1)"
[ -n "$win" ] || { echo "dialog-screenshot: the dialog did not appear" >&2; cat "$work/err.txt" >&2; exit 1; }
if [ "${ORVANEL_SHOT_ERROR:-0}" = 1 ]; then
  sleep 0.5
  xdotool key --window "$win" Return 2>/dev/null || true
  win="$(timeout 30 xdotool search --sync --name '^Error$' | head -1)"
  [ -n "$win" ] || { echo "dialog-screenshot: the Error box did not appear" >&2; exit 1; }
fi
sleep 0.5  # let the window finish drawing
import -window "$win" "$output"
xdotool key --window "$win" Escape 2>/dev/null || true  # the window is gone before the key is released
wait "$engine_pid" || true
engine_pid=""
echo "dialog-screenshot: wrote $output"
