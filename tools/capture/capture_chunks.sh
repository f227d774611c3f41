# Capture in chunks: sourced by tools/capture.sh when --jobs, --hosts or --prepare is given, after
# the demo is staged. GNU parallel runs tools/capture/capture_chunk.sh for every chunk, on this machine's
# slots and on other hosts over ssh (moving the engine and the demo there and the segments back),
# retries failed chunks and keeps the job log that --resume reads. The segments are joined with
# ffmpeg's concat demuxer without encoding again, and the music is added once to the joined video.
#
# Reads capture.sh's variables: top dir out binary fps work scratch began width height demo_start
# demo_end music music_delay_ms music_skip video_args jobs hosts chunks_wanted keep_frames resume
# shared prepare_only.
#
# State lives beside the output, in OUT.parts/: jobs.log (GNU parallel's job log), hosts (the hosts
# that answered), messages (what the chunks said on standard error) and orvanel-capture-ID/, the directory that
# travels: orvanel, demo.tar, plan.sh, capture_chunk.sh, key (what the chunks were made from) and
# segments/. On another host it is ~/orvanel-capture-ID/, removed after the run.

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
      answer=$(cd "$state" && timeout 300 parallel --nonall -S "$host" "${transfer[@]}" "$remote/orvanel --version" \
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
    parts=$(find "$state" -mindepth 1 -maxdepth 1 -type d -name 'orvanel-capture-*' | head -1)
    [ -n "$parts" ] && [ -f "$parts/plan.sh" ] || chunks_fail "$state holds no earlier capture to resume"
    [ "$(cat "$parts/key" 2>/dev/null)" = "$key" ] ||
      chunks_fail "the chunks in $state were made from another demo, engine or options; run without --resume to start anew"
  else
    [ "$resume" = 1 ] && echo "capture: nothing to resume in $state: starting anew" >&2
    rm -rf "$state"
    parts="$state/orvanel-capture-$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')"
    mkdir -p "$parts/segments"
    echo "$key" >"$parts/key"
  fi
  # the chunk command reaches it relative to OUT.parts, which is also where it lands on other hosts
  remote="orvanel-capture-${parts##*-}"
  [ "$shared" = 1 ] && remote=$parts
  cp "$binary" "$parts/orvanel"
  cp "$top/tools/capture/capture_chunk.sh" "$parts/capture_chunk.sh"
}

chunks_plan() {
  local slots=0 login count
  while read -r login; do slots=$((slots + $(chunks_slots "$login"))); done <"$state/hosts"
  # several chunks per slot, so that a slow host does not hold up the end
  count=${chunks_wanted:-$((slots * 3))}
  "$binary" --describe "$work" >"$scratch/describe.json" 2>"$scratch/describe.err" ||
    chunks_fail "$(grep -o 'Error: .*' "$scratch/describe.err" || tail -1 "$scratch/describe.err")"
  tar -cf "$parts/demo.tar" -C "$work" .
  # the plan last: a resumed run takes a state with a plan for a complete one
  /usr/bin/python3 "$top/tools/capture/capture_plan.py" "$scratch/describe.json" "$count" "$fps" "$width" "$height" \
    "$scratch/plan.sh" -- "${video_args[@]}" >/dev/null
  mv "$scratch/plan.sh" "$parts/plan.sh"
}

# Removes what the run left on other hosts (GNU parallel's --cleanup does so for jobs that end).
chunks_clean_hosts() {
  [ "$shared" = 1 ] || [ "${hosts_cleaned:-0}" = 1 ] && return 0
  hosts_cleaned=1
  local login host
  while read -r login; do
    host=$(chunks_host "$login")
    [ "$host" = ":" ] && continue
    timeout 120 parallel --nonall -S "$host" "rm -rf $remote" </dev/null >/dev/null 2>&1 || true
  done <"$state/hosts"
}

chunks_run() {
  local keep=() returns=() transfer=() progress=()
  [ "$keep_frames" = 1 ] && keep=(--keep-frames) && returns=(--return "$remote/segments/{2}.frames.tar")
  local login any_remote=0
  while read -r login; do [ "$(chunks_host "$login")" = ":" ] || any_remote=1; done <"$state/hosts"
  if [ "$shared" != 1 ] && [ "$any_remote" = 1 ]; then
    transfer=(--basefile "$remote/orvanel" --basefile "$remote/demo.tar" --basefile "$remote/plan.sh"
              --basefile "$remote/capture_chunk.sh" --return "$remote/segments/{2}.mp4"
              --return "$remote/segments/{2}.txt" "${returns[@]}" --cleanup)
  fi
  # on a terminal a bar; in a log each chunk's line from the chunk command says how far it got
  [ -t 2 ] && progress=(--bar)
  local resuming=()
  [ "$resume" = 1 ] && resuming=(--resume-failed)
  # shellcheck source=/dev/null
  source "$parts/plan.sh"
  local n=${#chunks[@]} i
  echo "capture: $n chunks of about $(( (frames + n - 1) / n )) frames; hosts: $(paste -sd' ' "$state/hosts")"
  for ((i = 0; i < n; i++)); do printf '%d\t%05d\n' "$i" "$i"; done >"$scratch/chunks.tsv"
  recording_began=$(date +%s)
  # an interrupted run leaves no scratch on the other hosts either
  trap 'chunks_clean_hosts; rm -rf "$scratch"' EXIT
  (cd "$state" && parallel --sshloginfile "$state/hosts" -j "${jobs:-1}" --colsep '\t' "${transfer[@]}" \
     --joblog "$state/jobs.log" "${resuming[@]}" --retries 3 --halt soon,fail=1 \
     "${progress[@]}" "bash $remote/capture_chunk.sh ${keep[*]} $remote {1}" <"$scratch/chunks.tsv" \
     2> >(tee -a "$state/messages" >&2)) || true
  chunks_clean_hosts
  local missing=() failed
  for ((i = 0; i < n; i++)); do
    [ -s "$parts/segments/$(printf '%05d' "$i").mp4" ] || missing+=("$i")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    failed=${missing[0]}
    local error
    error=$(grep "^capture: chunk $failed " "$state/messages" 2>/dev/null | tail -1 || true)
    [ -n "$error" ] && echo "$error" >&2
    chunks_fail "${#missing[@]} of $n chunks were not recorded (first: chunk $failed); the other segments are kept in $state: run the same command with --resume to record only the missing ones"
  fi
}

chunks_join() {
  local list="$scratch/segments.txt" i joined="$state/joined.mp4"
  : >"$list"
  for ((i = 0; i < ${#chunks[@]}; i++)); do
    printf "file '%s'\n" "$parts/segments/$(printf '%05d' "$i").mp4" >>"$list"
  done
  local audio=()
  if [ -n "$music" ]; then
    audio=(-ss "$music_skip" -i "$music" -af "adelay=delays=${music_delay_ms}:all=1,apad"
           -map 0:v -map 1:a -c:a aac -b:a 192k)
  fi
  ffmpeg -hide_banner -loglevel error -y -f concat -safe 0 -i "$list" "${audio[@]}" -c:v copy \
    -t "$duration" -movflags +faststart "$joined" || chunks_fail "ffmpeg could not join the segments"
  mkdir -p "$(dirname "$out")"
  # the output path holds the whole video or nothing
  mv "$joined" "$out"
  if [ "$keep_frames" = 1 ]; then
    mkdir -p "$dir/video"
    find "$dir/video" -maxdepth 1 -name '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9].tga' -delete
    for ((i = 0; i < ${#chunks[@]}; i++)); do
      tar -xf "$parts/segments/$(printf '%05d' "$i").frames.tar" -C "$dir/video" ||
        chunks_fail "the frames of chunk $i did not come back (run without --resume to record them again)"
    done
  fi
}

chunks_summary() {
  local finished=$1
  echo "capture: chunk  frames       host         start   load  warm-up  record  encode  (seconds)"
  # the host from the job log (GNU parallel's name for it); a chunk recorded by an earlier run or
  # by a cluster has only the name its host gave itself
  local i
  for ((i = 0; i < ${#chunks[@]}; i++)); do
    awk -F'\t' -v seq=$((i + 1)) 'NR > 1 && $1 == seq && $7 == 0 { host = $2 } END { print host }' "$state/jobs.log" 2>/dev/null |
      paste - "$parts/segments/$(printf '%05d' "$i").txt" |
      awk -v i="$i" -F'\t' '
        { n = split($2, fields, " "); for (k = 1; k <= n; k++) { split(fields[k], kv, "="); v[kv[1]] = kv[2] } }
        END { host = $1 != "" ? $1 : v["host"]
              printf "capture: %5d  %5d-%-5d  %-12s %6.2f %6.2f %8.2f %7.2f %7.2f\n", i, v["first"], v["last"],
                     host, v["start"], v["load"], v["warmup"], v["record"], v["encode"] }'
  done
  awk -F'\t' 'NR > 1 && $7 == 0 { n[$2]++; s[$2] += $4 } END { for (h in n) printf "capture: host %s: %d chunks, %.1f s per chunk\n", h, n[h], s[h] / n[h] }' \
    "$state/jobs.log" 2>/dev/null | sort
  echo "capture: ${#chunks[@]} chunks, ${frames} frames, video $out ($duration s${music:+, music from the demo})," \
    "recorded in $((recording_done - recording_began)) s, joined in $((finished - recording_done)) s, $((finished - began)) s in all"
}

capture_in_chunks() {
  command -v parallel >/dev/null || chunks_fail "GNU parallel is needed for --jobs and --hosts (tools/install-deps.sh installs it)"
  [ -z "$hosts" ] || [ -f "$hosts" ] || chunks_fail "no hosts file '$hosts'"
  chunks_prepare_state
  chunks_check_hosts
  if [ ! -f "$parts/plan.sh" ]; then chunks_plan; fi
  # shellcheck source=/dev/null
  source "$parts/plan.sh"
  if [ "$prepare_only" = 1 ]; then
    echo "capture: ${#chunks[@]} chunks prepared in $parts: run 'tools/capture/capture_chunk.sh $parts INDEX' for INDEX" \
      "0 to $((${#chunks[@]} - 1)), then the same capture with --resume to join them"
    return 0
  fi
  chunks_run
  recording_done=$(date +%s)
  chunks_join
  chunks_summary "$(date +%s)"
  rm -rf "$state"
}
