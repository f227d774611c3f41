#!/usr/bin/env bash
# Records one chunk of a capture planned by tools/capture.sh and encodes it into a video-only
# segment. Every host runs this same command: GNU parallel over ssh, or a cluster by task index.
#
#   tools/capture/capture_chunk.sh [--keep-frames] PARTS INDEX
#
# PARTS is the directory the capture prepares (tools/capture.sh --prepare): orvanel (the engine),
# demo.tar (the staged demo) and plan.sh (the chunks, see tools/capture/capture_plan.py). INDEX counts
# from 0. Writes PARTS/segments/NNNNN.mp4 (the segment, starting on a key frame) and NNNNN.txt
# (where it ran and how long each step took); with --keep-frames also NNNNN.frames.tar, the TGA
# frames. A segment that is already there is not recorded again. Errors go to standard error as
# "capture: chunk N ...", with the engine's or ffmpeg's own error, and exit code 1; a failed chunk
# leaves no segment.
#
# The engine hands its frames to ffmpeg through a pipe (--record-raw -), so the chunk is encoded
# while it is drawn and no frame touches the disk; only the frames that go into the video are
# recorded. With --keep-frames the engine writes TGA files (the chunk's whole range) and ffmpeg
# encodes them afterwards. In NNNNN.txt, record is the engine's time for the range and encode what
# ffmpeg took after that: through the pipe, only its tail past the engine's last frame, since the
# rest of the encoding ran beside the recording.
set -euo pipefail

keep=0
if [ "${1:-}" = "--keep-frames" ]; then keep=1; shift; fi
[ $# -eq 2 ] || { echo "usage: capture_chunk.sh [--keep-frames] PARTS INDEX" >&2; exit 1; }
parts=$1
index=$2
# shellcheck source=/dev/null
source "$parts/plan.sh"
[[ "$index" =~ ^[0-9]+$ ]] && [ "$index" -lt "${#chunks[@]}" ] ||
  { echo "capture: no chunk $index (the plan has ${#chunks[@]})" >&2; exit 1; }
read -r first last encode <<<"${chunks[$index]}"
name=$(printf '%05d' "$index")
segment="$parts/segments/$name.mp4"
what="capture: chunk $index (frames $first-$last) on $(hostname)"
if [ -s "$segment" ] && [ -s "$parts/segments/$name.txt" ]; then exit 0; fi

now() { date +%s.%N; }
began=$(now)
mkdir -p "$parts/segments"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/orvanel-chunk-$name.XXXXXX")"
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir "$scratch/demo"
tar -xf "$parts/demo.tar" -C "$scratch/demo"

# a private X server, its display number chosen by the server itself
screen_w=$((width > 1280 ? width : 1280))
screen_h=$((height > 1024 ? height : 1024))
Xvfb -displayfd 3 -screen 0 "${screen_w}x${screen_h}x24" -noreset -nolisten tcp 3>"$scratch/display" \
  2>"$scratch/xvfb.err" &
xvfb=$!
for _ in $(seq 300); do
  [ -s "$scratch/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
[ -s "$scratch/display" ] || { echo "$what: Xvfb did not start: $(tail -1 "$scratch/xvfb.err")" >&2; exit 1; }
started=$(now)

display=":$(head -1 "$scratch/display")"

# The first error line of the engine's standard error, or how it ended.
engine_error() {
  local error
  error=$(grep -o 'Error: .*' "$scratch/engine.err" | head -1 || true)
  [ -n "$error" ] || error="the engine ended with status $1: $(tail -1 "$scratch/engine.err")"
  echo "$error"
}

# ffmpeg's error lines on one line, or how it ended.
ffmpeg_error() {
  local error
  error=$(grep -v '^[[:space:]]*$' "$scratch/ffmpeg.err" | head -5 | paste -sd';' - | sed 's/;/; /g' || true)
  echo "${error:-ffmpeg ended with status $1}"
}

if [ "$keep" = 1 ]; then
  status=0
  DISPLAY=$display SDL_AUDIODRIVER=dummy \
    "$parts/orvanel" --batch --frames "$first-$last" "$scratch/demo" 2>"$scratch/engine.err" || status=$?
  engine_done=$(now)
  if [ "$status" -ne 0 ]; then
    echo "$what: $(engine_error "$status")" >&2
    exit 1
  fi
  grep '^Warning:' "$scratch/engine.err" >&2 || true
  recorded=$(find "$scratch/demo/video" -maxdepth 1 -name '[0-9]*.tga' | wc -l)
  [ "$recorded" -eq $((last - first + 1)) ] ||
    { echo "$what: the engine wrote $recorded frames, not $((last - first + 1))" >&2; exit 1; }
  encoder_status=0
  ffmpeg -hide_banner -loglevel error -y -framerate "$fps" -start_number "$first" \
    -i "$scratch/demo/video/%08d.tga" -frames:v "$encode" "${codec[@]}" -an "$scratch/segment.mp4" \
    2>"$scratch/ffmpeg.err" || encoder_status=$?
  [ "$encoder_status" -eq 0 ] ||
    { echo "$what: ffmpeg failed: $(ffmpeg_error "$encoder_status")" >&2; exit 1; }
  encoded=$(now)
  tar -cf "$scratch/frames.tar" -C "$scratch/demo/video" .
  mv "$scratch/frames.tar" "$parts/segments/$name.frames.tar"
else
  # A frame past the video's end (the last chunk's) would reach an ffmpeg that has already
  # stopped reading, so the engine records just the frames that are encoded.
  upto=$((first + encode - 1))
  set +e
  { DISPLAY=$display SDL_AUDIODRIVER=dummy \
      "$parts/orvanel" --batch --frames "$first-$upto" --record-raw - "$scratch/demo" 2>"$scratch/engine.err"
    echo "$? $(now)" >"$scratch/engine.end"
  } | ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgb24 -s "${width}x${height}" \
        -framerate "$fps" -i - -frames:v "$encode" "${codec[@]}" -an "$scratch/segment.mp4" 2>"$scratch/ffmpeg.err"
  encoder_status=$?
  set -e
  encoded=$(now)
  read -r status engine_done <"$scratch/engine.end" || { status=1; engine_done=$encoded; }
  # ffmpeg that stops ends the engine with an error about the pipe: then ffmpeg's error says why;
  # any other engine error is the cause, whatever ffmpeg made of a stream that ended early
  if [ "$status" -ne 0 ] && ! grep -q 'Error: Cannot write frame .* the reader has closed it' "$scratch/engine.err"; then
    echo "$what: $(engine_error "$status")" >&2
    exit 1
  fi
  if [ "$encoder_status" -ne 0 ]; then
    engine=
    [ "$status" -ne 0 ] && engine="; the engine stopped: $(engine_error "$status")"
    echo "$what: ffmpeg failed: $(ffmpeg_error "$encoder_status")$engine" >&2
    exit 1
  fi
  if [ "$status" -ne 0 ]; then
    echo "$what: $(engine_error "$status")" >&2
    exit 1
  fi
  grep '^Warning:' "$scratch/engine.err" >&2 || true
  # a reader of a pipe cannot tell a short recording from a whole one
  written=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
              -of csv=p=0 "$scratch/segment.mp4" 2>/dev/null || true)
  [ "$written" = "$encode" ] ||
    { echo "$what: the engine handed ffmpeg ${written:-no} frames, not $encode" >&2; exit 1; }
fi

# Frames A to B: warm-up X s stepping N frames, Y s drawing M frames; the range Z s
read -r stepping drawing range < <(sed -n 's/^Frames [0-9]* to [0-9]*: warm-up \([0-9.]*\) s stepping [0-9]* frames, \([0-9.]*\) s drawing [0-9]* frames; the range \([0-9.]*\) s$/\1 \2 \3/p' \
  "$scratch/engine.err" | tail -1) || true
awk -v host="$(hostname)" -v b="$began" -v s="$started" -v e="$engine_done" -v c="$encoded" \
  -v step="${stepping:-0}" -v draw="${drawing:-0}" -v range="${range:-0}" -v f="$first" -v l="$last" \
  'BEGIN { engine = e - s; load = engine - step - draw - range; if (load < 0) load = 0
           printf "host=%s first=%d last=%d start=%.3f load=%.3f warmup=%.3f record=%.3f encode=%.3f total=%.3f\n",
                  host, f, l, s - b, load, step + draw, range, c - e, c - b }' >"$scratch/times.txt"
# the segment last, so that a segment present means a finished chunk
mv "$scratch/times.txt" "$parts/segments/$name.txt"
mv "$scratch/segment.mp4" "$segment"
echo "capture: chunk $index (frames $first-$last) recorded on $(hostname) in $(awk -v b="$began" -v c="$encoded" 'BEGIN { printf "%.1f", c - b }') s"
