#!/usr/bin/env bash
# Installs what is missing, builds, and plays a demo (the bundled one unless a directory is given).
# Without an X display the demo plays in a virtual one (Xvfb); without a sound device, silently.
set -euo pipefail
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
