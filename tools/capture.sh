#!/usr/bin/env bash
# Records a demo headless at a fixed frame rate and makes a video of the frames with the demo's
# music as its sound track.
#
#   tools/capture.sh [--fps N] [--size WIDTHxHEIGHT] [--out FILE] [--binary FILE] [--lossless]
#                    [--preset NAME] [--jobs N] [--hosts FILE] [--chunks N] [--resume] [--keep-frames]
#                    [--shared] [--prepare] [--] [DIR]
#
# DIR is the demo's data directory (the bundled demo/ by default). The engine hands its frames to
# ffmpeg through a pipe, which encodes them as they come: no frame touches the disk. With
# --keep-frames the frames are TGA files in DIR/video/ (00000000.tga ...; numbered frames of an
# earlier recording there are replaced), encoded after the recording. The video goes to FILE
# (DIR/video/capture.mp4 by default): H.264 at N frames per second (25 by default) and AAC sound,
# at 1280x720 for a 16:9 demo and 960x720 for a 4:3 one unless --size says otherwise. The demo's
# scripts are not changed: the engine records a staged copy whose recording, window and debug
# settings are set by this script. The engine is installed and built first, unless --binary
# names an engine binary to use. --lossless encodes with x264's lossless mode. --preset NAME sets
# x264's speed preset (ultrafast ... medium, the default, ... placebo): faster ones encode in less
# time into larger files. A DIR that begins with - follows --.
#
# --jobs N records the demo in chunks, N at a time on this machine; --hosts FILE (a GNU parallel
# login file: user@host, N/user@host for N slots, ":" for this machine) spreads the chunks over
# those hosts. One worker a slot loads the demo once and records the chunks it is handed as it
# comes free. The chunks' segments are joined into one video; the frames stay with the hosts
# unless --keep-frames brings them back. --chunks N sets the number of chunks (planned by cost),
# --shared says that FILE.parts beside the output is at the same path on every host, --resume
# records only the chunks that an interrupted run left without a segment, and --prepare only
# plans the chunks for a cluster to run (README: Capturing on many machines).
set -euo pipefail

fps=25
size=
out=
dir=
binary=
lossless=0
preset=medium
jobs=
hosts=
chunks_wanted=
resume=0
keep_frames=0
shared=0
prepare_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --fps) fps=${2:?--fps needs a number}; shift 2 ;;
    --size) size=${2:?--size needs WIDTHxHEIGHT}; shift 2 ;;
    --out) out=${2:?--out needs a file name}; shift 2 ;;
    --binary) binary=${2:?--binary needs a file name}; shift 2 ;;
    --lossless) lossless=1; shift ;;
    --preset) preset=${2:?--preset needs the name of an x264 preset}; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    --hosts) hosts=${2:?--hosts needs a file name}; shift 2 ;;
    --chunks) chunks_wanted=${2:?--chunks needs a number}; shift 2 ;;
    --resume) resume=1; shift ;;
    --keep-frames) keep_frames=1; shift ;;
    --shared) shared=1; shift ;;
    --prepare) prepare_only=1; shift ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    --) [ $# -le 2 ] || { echo "capture: only the demo's directory may follow --" >&2; exit 1; }
        dir=${2:-}; shift $# ;;
    -*) echo "capture: unknown option '$1' (a directory that begins with - goes after --)" >&2; exit 1 ;;
    *) [ -z "$dir" ] || { echo "capture: two directories given: '$dir' and '$1'" >&2; exit 1; }
       dir=$1; shift ;;
  esac
done
# the engine's record_fps takes 1 to 240: a rate it refuses would fail in the staged copy's script
[[ "$fps" =~ ^[0-9]+([.][0-9]+)?$ ]] && awk "BEGIN { exit !($fps >= 1 && $fps <= 240) }" ||
  { echo "capture: --fps must be a number from 1 to 240 (frames per second of demo time), not '$fps'" >&2; exit 1; }
for number in "$jobs" "$chunks_wanted"; do
  [ -z "$number" ] || { [[ "$number" =~ ^[0-9]+$ ]] && [ "$number" -ge 1 ] && [ "$number" -le 100000 ]; } ||
    { echo "capture: --jobs and --chunks need a whole number from 1" >&2; exit 1; }
done
chunked=0
[ -n "$jobs$hosts$chunks_wanted" ] || [ "$prepare_only" = 1 ] && chunked=1
[ "$chunked" = 1 ] || [ "$resume$shared" = 00 ] ||
  { echo "capture: --resume and --shared belong to a capture in chunks (--jobs or --hosts)" >&2; exit 1; }
# The same video options for a single process and for every chunk. The frames are converted from
# rgb24 whatever they arrive as (TGA files are bgr24, raw frames rgb24): ffmpeg's conversion to
# yuv420p rounds differently from each, and a chunked capture must give a single one's pictures.
case "$preset" in
  ultrafast|superfast|veryfast|faster|fast|medium|slow|slower|veryslow|placebo) ;;
  *) echo "capture: --preset must be one of x264's presets: ultrafast superfast veryfast faster fast medium" \
          "slow slower veryslow placebo" >&2; exit 1 ;;
esac
quality=(-crf 18)
[ "$lossless" = 1 ] && quality=(-qp 0)
video_args=(-c:v libx264 -preset "$preset" "${quality[@]}" -pix_fmt yuv420p
            -vf 'format=rgb24,scale=trunc(iw/2)*2:trunc(ih/2)*2' -movflags +faststart)
size_args=()
if [ -n "$size" ]; then
  [[ "$size" =~ ^([0-9]+)x([0-9]+)$ ]] || { echo "capture: --size must look like 1280x720" >&2; exit 1; }
  if [ "${BASH_REMATCH[1]}" -lt 16 ] || [ "${BASH_REMATCH[2]}" -lt 16 ] ||
     [ "${BASH_REMATCH[1]}" -gt 4096 ] || [ "${BASH_REMATCH[2]}" -gt 4096 ]; then
    echo "capture: --size must be from 16x16 to 4096x4096" >&2
    exit 1
  fi
  size_args=("${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}")
fi

top="$(cd "$(dirname "$0")/.." && pwd)"
# below this many million pixels to draw (frames x width x height), --jobs on this machine records
# in one process: measured by bench/bench_capture_jobs.py
SMALL_CAPTURE=100
if [ -n "$dir" ] && [ ! -d "$dir" ]; then
  echo "capture: '$dir' is no directory (see tools/capture.sh --help)" >&2
  exit 1
fi
dir="$(realpath -- "${dir:-$top/demo}")"
out="$(realpath -m -- "${out:-$dir/video/capture.mp4}")"
if [ -z "$binary" ]; then
  "$top/tools/prepare.sh"
  binary="$top/build/orvanel"
fi
binary="$(realpath -- "$binary")"

began=$(date +%s)
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
work="$scratch/demo"
# the assignment stops the script when staging fails (an eval of its empty output would not)
staged="$(/usr/bin/python3 "$top/tools/capture/capture_stage.py" --binary "$binary" "$dir" "$work" "$fps" "${size_args[@]}")"
eval "$staged"

echo "capture: recording ${demo_start} s to ${demo_end} s at ${fps} frames per second, ${width}x${height}"
# --jobs on this machine alone: workers share its cores, so more workers than cores only wait on
# each other, and a capture too small pays more for a second load of the demo and the join than
# two workers gain (bench/bench_capture_jobs.py; README: Capturing on many machines)
if [ "$chunked" = 1 ] && [ -z "$hosts$chunks_wanted" ] && [ "$prepare_only$resume$shared" = 000 ]; then
  cores=$(nproc)
  if [ "$jobs" -gt "$cores" ]; then
    echo "capture: this machine has $cores cores: $cores workers at most, not $jobs" >&2
    jobs=$cores
  fi
  work_size=$(awk "BEGIN { printf \"%d\", ($demo_end - $demo_start) * $fps * $width * $height / 1000000 }")
  if [ "$jobs" -le 1 ]; then
    echo "capture: one core here: chunks cannot be faster than one process; recording in one" >&2
    chunked=0
  elif [ "$work_size" -lt "$SMALL_CAPTURE" ]; then
    echo "capture: a capture this small (${work_size} million pixels to draw) is done before a second load of the" \
      "demo and the join pay for themselves; recording in one process (--chunks N makes chunks all the same)" >&2
    chunked=0
  fi
fi
if [ "$chunked" = 1 ]; then
  # shellcheck source=capture/capture_chunks.sh
  source "$top/tools/capture/capture_chunks.sh"
  capture_in_chunks
  exit 0
fi
screen_w=$((width > 1280 ? width : 1280))
screen_h=$((height > 1024 ? height : 1024))

# The engine on the staged demo, under Xvfb, with its standard error in $scratch/engine.err and
# its further arguments from the caller.
run_engine() {
  SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 ${screen_w}x${screen_h}x24 -noreset -nolisten tcp" \
    "$binary" --batch "$@" "$work" 2>"$scratch/engine.err"
}

engine_failed() {
  grep -o 'Error: .*' "$scratch/engine.err" >&2 || tail -5 "$scratch/engine.err" >&2
  echo "capture: the engine failed" >&2
  exit 1
}

# The music as a second input with its delay and cut (empty without music).
audio=()
if [ -n "$music" ]; then
  audio=(-ss "$music_skip" -i "$music" -af "adelay=delays=${music_delay_ms}:all=1,apad"
         -map 0:v -map 1:a -c:a aac -b:a 192k)
fi

# Records the staged demo straight into ffmpeg: the engine writes raw rgb24 frames to the pipe and
# ffmpeg encodes them as they arrive, into $1, for $2 seconds. When either side fails, its error
# is shown and the capture ends with exit code 1 (the engine stops at once when ffmpeg does).
record_and_encode() {
  local video=$1 length=$2 status
  set +e
  run_engine --record-raw - |
    ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgb24 -s "${width}x${height}" -r "$fps" -i - \
      "${audio[@]}" -t "$length" "${video_args[@]}" "$video" 2>"$scratch/ffmpeg.err"
  status=("${PIPESTATUS[@]}")
  set -e
  if [ "${status[1]}" -ne 0 ]; then
    cat "$scratch/ffmpeg.err" >&2
    echo "capture: ffmpeg failed" >&2
    rm -f "$video"
    exit 1
  fi
  if [ "${status[0]}" -ne 0 ]; then
    rm -f "$video"
    engine_failed
  fi
  grep '^Warning:' "$scratch/engine.err" >&2 || true
}

# The frames a video of $1 seconds holds: the recording's last frame, the one at demo_end itself,
# is where the video ends, not one of its frames.
video_frames() {
  awk "BEGIN { printf \"%d\", $1 * $fps + 0.5 }"
}

# the last frame is the one at demo_end itself: the video ends there, as the demo does
span=$(awk "BEGIN { printf \"%.6f\", $demo_end - $demo_start }")
mkdir -p "$(dirname "$out")"
if [ "$keep_frames" = 0 ]; then
  record_and_encode "$out" "$span"
  finished=$(date +%s)
  echo "capture: video $out ($(video_frames "$span") frames, ${span} s, recorded and encoded in" \
    "$((finished - began)) s)${music:+, music from the demo}"
  exit 0
fi

run_engine || engine_failed
grep '^Warning:' "$scratch/engine.err" >&2 || true

frames=$(find "$work/video" -maxdepth 1 -name '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9].tga' | wc -l)
[ "$frames" -gt 0 ] || { echo "capture: the engine recorded no frame" >&2; exit 1; }
mkdir -p "$dir/video"
find "$dir/video" -maxdepth 1 -name '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9].tga' -delete
mv "$work"/video/[0-9]*.tga "$dir/video/"
recorded=$(date +%s)

duration=$(awk "BEGIN { d = $frames / $fps; s = $span; printf \"%.6f\", d < s ? d : s }")
# ffmpeg reads % in an image sequence's name as a pattern: the directory's own are doubled
ffmpeg -hide_banner -loglevel error -y -framerate "$fps" -i "${dir//%/%%}/video/%08d.tga" "${audio[@]}" \
  -t "$duration" "${video_args[@]}" "$out"
finished=$(date +%s)

echo "capture: video $out ($(video_frames "$duration") frames, ${duration} s, encoded in" \
  "$((finished - recorded)) s)${music:+, music from the demo}; the $frames recorded frames (with the one" \
  "at demo_end, where the video ends) are in $dir/video/, recorded in $((recorded - began)) s"
