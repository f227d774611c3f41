# Capture in chunks: sourced by tools/capture.sh when --jobs, --hosts or --prepare is given, after
# the demo is staged. GNU parallel reaches the hosts of the login file and moves the engine and the
# staged demo to them; tools/capture/capture_farm.py then runs one worker a slot, each loading the
# demo once and recording the chunks it is handed as it comes free (tools/capture/capture_worker.py),
# and tries failed chunks again. The segments are joined with ffmpeg's concat demuxer without
# encoding again, and the music is added once to the joined video.
#
# Reads capture.sh's variables: top dir out binary fps work scratch began width height demo_start
# demo_end music music_delay_ms music_skip video_args jobs hosts chunks_wanted keep_frames resume
# shared prepare_only.
#
# State lives beside the output, in OUT.parts/: hosts (the hosts that answered), messages (what the
# workers said on standard error), chunks.log (where each chunk ran), loads (workers started) and
# orvanel-capture-ID/, the directory that travels: orvanel, demo.tar, plan.json, capture_worker.py,
# key (what the chunks were made from) and segments/. On another host it is ~/orvanel-capture-ID/,
# removed after the run. No path reaches a shell unquoted: GNU parallel gets quoted commands (-q),
# and the workers get theirs inside one base64 word.

chunks_fail() {
  echo "capture: $*" >&2
  exit 1
}

# Logins of a GNU parallel login file, without blank lines and comments.
chunks_logins() {
  sed -e 's/#.*//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' "$1" | grep -v '^$' || true
}

# The host part of a login ("4/user@host" -> "user@host"; ":" is this machine).
chunks_host() {
  local login=$1
  [[ "$login" =~ ^[0-9]+/(.*)$ ]] && login=${BASH_REMATCH[1]}
  echo "$login"
}

# Slots of a login: its N/ prefix, else --jobs, else one.
chunks_slots() {
  if [[ "$1" =~ ^([0-9]+)/ ]]; then echo "${BASH_REMATCH[1]}"; else echo "${jobs:-1}"; fi
}

# Every host answers and runs the same engine; one that cannot be reached is left out.
chunks_check_hosts() {
  local mine login host answer
  mine=$("$parts/orvanel" --version) || chunks_fail "the engine $binary does not run here"
  : >"$state/hosts"
  while read -r login; do
    host=$(chunks_host "$login")
    if [ "$host" = ":" ]; then
      answer=$mine
    else
      if ! timeout 120 parallel --nonall -S "$host" true </dev/null >/dev/null 2>"$scratch/ssh.err"; then
        echo "capture: warning: host $host cannot be reached ($(grep -v '^$' "$scratch/ssh.err" | tail -1)); its chunks go to the other hosts" >&2
        continue
      fi
      local transfer=(--basefile "$remote/orvanel")
      [ "$shared" = 1 ] && transfer=()
      answer=$(cd "$state" && timeout 300 parallel --nonall -S "$host" "${transfer[@]}" -q "$remote/orvanel" --version \
               </dev/null 2>"$scratch/ssh.err") ||
        chunks_fail "the engine does not run on host $host: $(grep -v '^$' "$scratch/ssh.err" | tail -1)"
    fi
    [ "$answer" = "$mine" ] ||
      chunks_fail "host $host runs '$answer', this machine '$mine': every host needs the same engine build, since frames must be identical"
    echo "$login" >>"$state/hosts"
  done < <(if [ -n "$hosts" ]; then chunks_logins "$hosts"; else echo "${jobs:-1}/:"; fi)
  [ -s "$state/hosts" ] || chunks_fail "no host can be reached"
}

# What the chunks are made from: the demo as staged, the engine and the video's options.
chunks_key() {
  {
    (cd "$work" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
    sha256sum <"$binary"
    printf '%s\n' "$fps" "$width" "$height" "${video_args[@]}"
  } | sha256sum | cut -d' ' -f1
}

# Makes OUT.parts anew, or with --resume checks that the one there was made from the same demo,
# engine and options.
chunks_prepare_state() {
  local key
  key=$(chunks_key)
  state="$out.parts"
  if [ "$resume" = 1 ] && [ -d "$state" ]; then
    local found=("$state"/orvanel-capture-*)
    parts=${found[0]}
    [ -d "$parts" ] && [ -f "$parts/plan.json" ] || chunks_fail "$state holds no earlier capture to resume"
    [ "$(cat "$parts/key" 2>/dev/null)" = "$key" ] ||
      chunks_fail "the chunks in $state were made from another demo, engine or options; run without --resume to start anew"
  else
    [ "$resume" = 1 ] && echo "capture: nothing to resume in $state: starting anew" >&2
    rm -rf "$state"
    parts="$state/orvanel-capture-$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')"
    mkdir -p "$parts/segments"
    echo "$key" >"$parts/key"
    # made here: a failure before any chunk is recorded leaves nothing behind
    state_made=1
  fi
  # the chunk command reaches it relative to OUT.parts, which is also where it lands on other hosts
  remote="orvanel-capture-${parts##*-}"
  [ "$shared" = 1 ] && remote=$parts
  cp "$binary" "$parts/orvanel"
  cp "$top/tools/capture/capture_worker.py" "$parts/capture_worker.py"
}

chunks_plan() {
  local slots=0 login count
  while read -r login; do slots=$((slots + $(chunks_slots "$login"))); done <"$state/hosts"
  # several chunks per slot, so that a slow host does not hold up the end; a worker loads the demo
  # once, so a chunk costs little more than its frames
  count=${chunks_wanted:-$((slots * 4))}
  "$binary" --describe "$work" >"$scratch/describe.json" 2>"$scratch/describe.err" ||
    chunks_fail "$(grep -o 'Error: .*' "$scratch/describe.err" || tail -1 "$scratch/describe.err")"
  tar -cf "$parts/demo.tar" -C "$work" .
  # the plan last: a resumed run takes a state with a plan for a complete one
  /usr/bin/python3 "$top/tools/capture/capture_plan.py" --slots "$slots" "$scratch/describe.json" "$count" "$fps" "$width" "$height" \
    "$scratch/plan.json" -- "${video_args[@]}" >/dev/null || exit 1
  mv "$scratch/plan.json" "$parts/plan.json"
}

# The number of chunks of the plan.
chunks_count() {
  /usr/bin/python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1], "rb"))["chunks"]))' "$parts/plan.json"
}

# Removes what the run left on other hosts (GNU parallel's --cleanup does so for jobs that end).
chunks_clean_hosts() {
  [ "$shared" = 1 ] || [ "${hosts_cleaned:-0}" = 1 ] && return 0
  hosts_cleaned=1
  local login host
  while read -r login; do
    host=$(chunks_host "$login")
    [ "$host" = ":" ] && continue
    timeout 120 parallel --nonall -S "$host" -q rm -rf -- "$remote" </dev/null >/dev/null 2>&1 || true
  done <"$state/hosts"
}

# Moves what the workers need to the other hosts (GNU parallel's transfer: rsync over ssh).
chunks_send_files() {
  [ "$shared" = 1 ] && return 0
  local login host
  while read -r login; do
    host=$(chunks_host "$login")
    [ "$host" = ":" ] && continue
    (cd "$state" && timeout 600 parallel --nonall -S "$host" --basefile "$remote/orvanel" --basefile "$remote/demo.tar" \
       --basefile "$remote/plan.json" --basefile "$remote/capture_worker.py" -q mkdir -p -- "$remote/segments" \
       </dev/null >/dev/null 2>"$scratch/ssh.err") ||
      chunks_fail "the demo cannot be sent to host $host: $(grep -v '^$' "$scratch/ssh.err" | tail -1)"
  done <"$state/hosts"
}

chunks_run() {
  local n
  n=$(chunks_count)
  echo "capture: $n chunks of about $(( (frames + n - 1) / n )) frames; hosts: $(paste -sd' ' "$state/hosts")"
  recording_began=$(date +%s)
  # an interrupted run leaves no scratch on the other hosts either, nor an encoder of the music
  trap 'if [ -n "${music_encoder:-}" ]; then kill "$music_encoder" 2>/dev/null || true; fi
        chunks_clean_hosts; rm -rf "$scratch"' EXIT
  chunks_send_files
  chunks_encode_music
  local options=()
  [ "$keep_frames" = 1 ] && options+=(--keep-frames)
  [ "$shared" = 1 ] && options+=(--shared)
  /usr/bin/python3 "$top/tools/capture/capture_farm.py" "$state" "$parts" "$remote" "$state/hosts" "${jobs:-1}" \
    "${options[@]}" || true
  chunks_clean_hosts
  local missing=() failed i
  for ((i = 0; i < n; i++)); do
    [ -s "$parts/segments/$(printf '%05d' "$i").mp4" ] || missing+=("$i")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    failed=${missing[0]}
    chunks_fail "${#missing[@]} of $n chunks were not recorded (first: chunk $failed); the other segments are kept in $state: run the same command with --resume to record only the missing ones"
  fi
}

# The sound track, encoded beside the chunks into $scratch/music.m4a, so that the join only copies.
chunks_encode_music() {
  music_encoder=
  [ -n "$music" ] || return 0
  ffmpeg -hide_banner -loglevel error -y -ss "$music_skip" -i "$music" \
    -af "adelay=delays=${music_delay_ms}:all=1,apad" -t "$duration" -c:a aac -b:a 192k -vn \
    "$scratch/music.m4a" 2>"$scratch/music.err" </dev/null &
  music_encoder=$!
}

chunks_join() {
  # the list names the segments beside it, relative to it: no path of the user's is quoted in it
  local list="$parts/segments/join.txt" i joined="$state/joined.mp4" n
  n=$(chunks_count)
  for ((i = 0; i < n; i++)); do printf "file '%05d.mp4'\n" "$i"; done >"$list"
  local audio=()
  if [ -n "$music" ]; then
    wait "$music_encoder" || chunks_fail "ffmpeg could not encode the music: $(tail -1 "$scratch/music.err")"
    audio=(-i "$scratch/music.m4a" -map 0:v -map 1:a)
  fi
  ffmpeg -hide_banner -loglevel error -y -f concat -safe 0 -i "$list" "${audio[@]}" -c copy \
    -t "$duration" -movflags +faststart "$joined" || chunks_fail "ffmpeg could not join the segments"
  mkdir -p "$(dirname "$out")"
  # the output path holds the whole video or nothing
  mv "$joined" "$out"
  if [ "$keep_frames" = 1 ]; then
    mkdir -p "$dir/video"
    find "$dir/video" -maxdepth 1 -name '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9].tga' -delete
    for ((i = 0; i < n; i++)); do
      tar -xf "$parts/segments/$(printf '%05d' "$i").frames.tar" -C "$dir/video" ||
        chunks_fail "the frames of chunk $i did not come back (run without --resume to record them again)"
    done
  fi
}

chunks_summary() {
  local finished=$1 n i
  n=$(chunks_count)
  echo "capture: chunk  frames       host         start   load  warm-up  record  encode  (seconds)"
  # the host where this run recorded it; a chunk recorded by an earlier run or by a cluster has
  # only the name its host gave itself
  for ((i = 0; i < n; i++)); do
    awk -F'\t' -v i="$i" '$1 == i { host = $2 } END { print host }' "$state/chunks.log" 2>/dev/null |
      paste - "$parts/segments/$(printf '%05d' "$i").txt" |
      awk -v i="$i" -F'\t' '
        { n = split($2, fields, " "); for (k = 1; k <= n; k++) { split(fields[k], kv, "="); v[kv[1]] = kv[2] } }
        END { host = $1 != "" ? $1 : v["host"]
              printf "capture: %5d  %5d-%-5d  %-12s %6.2f %6.2f %8.2f %7.2f %7.2f\n", i, v["first"], v["last"],
                     host, v["start"], v["load"], v["warmup"], v["record"], v["encode"] }'
  done
  awk -F'\t' '{ n[$2]++; s[$2] += $3 } END { for (h in n) printf "capture: host %s: %d chunks, %.1f s per chunk\n", h, n[h], s[h] / n[h] }' \
    "$state/chunks.log" 2>/dev/null | sort
  echo "capture: ${n} chunks, ${frames} frames, $(cat "$state/loads" 2>/dev/null || echo 0) loads of the demo," \
    "video $out ($duration s${music:+, music from the demo}), recorded in $((recording_done - recording_began)) s," \
    "joined in $((finished - recording_done)) s, $((finished - began)) s in all"
}

capture_in_chunks() {
  command -v parallel >/dev/null || chunks_fail "GNU parallel is needed for --jobs and --hosts (tools/install-deps.sh installs it)"
  [ -z "$hosts" ] || [ -f "$hosts" ] || chunks_fail "no hosts file '$hosts'"
  state_made=0
  # a failure before the first chunk is recorded leaves no OUT.parts that this run made
  trap '[ "$state_made" = 1 ] && rm -rf "$state"; rm -rf "$scratch"' EXIT
  chunks_prepare_state
  chunks_check_hosts
  if [ ! -f "$parts/plan.json" ]; then chunks_plan; fi
  frames=$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1], "rb"))["frames"])' "$parts/plan.json")
  duration=$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1], "rb"))["duration"])' "$parts/plan.json")
  if [ "$prepare_only" = 1 ]; then
    local n
    n=$(chunks_count)
    trap 'rm -rf "$scratch"' EXIT
    echo "capture: $n chunks prepared in $parts: run 'tools/capture/capture_chunk.sh PARTS INDEX' with that directory" \
      "for INDEX 0 to $((n - 1)), then the same capture with --resume to join them"
    return 0
  fi
  chunks_run
  recording_done=$(date +%s)
  chunks_join
  chunks_summary "$(date +%s)"
  rm -rf "$state"
}
