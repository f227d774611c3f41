#!/usr/bin/env bash
# Makes a contact sheet of a demo: a strip of frames, a few seconds apart, in one PNG.
#
#   tools/contact-sheet.sh [--binary FILE] [--out FILE] [--every SECONDS] [DIR]
#
# DIR is the demo (the bundled demo/ by default); the sheet goes to FILE (docs/contact-sheet.png by
# default). The demo is captured headless at 2 frames per second with tools/capture.sh (which
# installs and builds first unless --binary names an engine), then every frame SECONDS apart (3 by
# default) is put on the sheet, eight to a row, with its demo time under it. The frames are kept in
# DIR/video/ as capture.sh --keep-frames leaves them.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

binary_args=()
out="$top/docs/contact-sheet.png"
every=3
dir="$top/demo"
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary_args=(--binary "$(realpath "${2:?--binary needs a file name}")"); shift 2 ;;
    --out) out=${2:?--out needs a file name}; shift 2 ;;
    --every) every=${2:?--every needs a number of seconds}; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "contact-sheet: unknown option $1" >&2; exit 1 ;;
    *) dir=$1; shift ;;
  esac
done
[ -d "$dir" ] || { echo "contact-sheet: no directory '$dir'" >&2; exit 1; }
[[ "$every" =~ ^[0-9]+$ ]] && [ "$every" -ge 1 ] || { echo "contact-sheet: --every must be a whole number of seconds" >&2; exit 1; }

fps=2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$top/tools/capture.sh" --fps "$fps" --size 320x240 --keep-frames --out "$work/capture.mp4" "${binary_args[@]}" "$dir" >&2

# the recorded frames, every `every` seconds, each labelled with its demo time
frames=("$dir"/video/[0-9]*.tga)
[ -e "${frames[0]}" ] || { echo "contact-sheet: the capture left no frames" >&2; exit 1; }
tiles=()
# from the first second on, past the black start; the last frame is the demo's black end
for ((i = fps; i < ${#frames[@]} - 1; i += fps * every)); do
  tile="$work/tile-$(printf '%04d' "$i").png"
  convert "${frames[$i]}" -auto-orient -resize 160x120 "$tile"
  tiles+=(-label "$(awk "BEGIN { printf \"%.0f s\", $i / $fps }")" "$tile")
done
mkdir -p "$(dirname "$out")"
montage "${tiles[@]}" -tile 8x -geometry +3+3 -background '#202020' -fill '#d0d0d0' -font DejaVu-Sans -pointsize 11 \
  "$work/sheet.png"
# a palette of 256 colours keeps the sheet to a few hundred kilobytes
convert "$work/sheet.png" -colors 256 -strip -define png:compression-level=9 "PNG8:$out"
echo "contact-sheet: $out ($(stat -c %s "$out") bytes, $((${#tiles[@]} / 3)) frames of ${#frames[@]})"
