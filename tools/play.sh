#!/usr/bin/env bash
# Installs what is missing, builds, and plays a demo (the bundled one unless a directory is given).
# Without an X display the demo plays in a virtual one (Xvfb); without a sound device, silently.
#
#   tools/play.sh [DIR]
#
# DIR is the demo's data directory (the bundled demo/ by default). The engine's own switches are
# described by build/orvanel --help; the demo ends by itself with exit code 0.
set -euo pipefail
case "${1:-}" in
  -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  -*) echo "play: unknown option $1 (see tools/play.sh --help)" >&2; exit 1 ;;
esac
[ $# -le 1 ] || { echo "play: one demo directory at most (see tools/play.sh --help)" >&2; exit 1; }
if [ $# -eq 1 ] && [ ! -d "$1" ]; then
  echo "play: '$1' is no directory (see tools/play.sh --help)" >&2
  exit 1
fi
demo_dir="$(realpath "${1:-$(dirname "$0")/../demo}")"
cd "$(dirname "$0")/.."
./tools/prepare.sh

if ! ls /dev/snd/pcm* >/dev/null 2>&1 && [ -z "${SDL_AUDIODRIVER:-}" ]; then
  echo "play: no sound device found, playing silently"
  export SDL_AUDIODRIVER=dummy
fi
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec ./build/orvanel "$demo_dir"
fi
echo "play: no X display found, playing in a virtual one"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ./build/orvanel --batch "$demo_dir"
