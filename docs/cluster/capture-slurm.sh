#!/usr/bin/env bash
# Captures a demo on a Slurm cluster: one array task per chunk, then the join as a job of its own.
# Every node needs the packages of tools/install-deps.sh and a shared file system that holds this
# repository, the demo and the output at the same paths.
#
#   docs/cluster/capture-slurm.sh DEMO_DIR OUT.mp4 [CHUNKS] [CAPTURE OPTIONS...]
#
# e.g. docs/cluster/capture-slurm.sh /shared/demo /shared/demo.mp4 64 --fps 60 --size 1920x1080
# The same CAPTURE OPTIONS must go to the prepare and the join step: the join checks that the
# chunks were made from the same demo, engine and options. The video appears at OUT.mp4 once every
# chunk has ended well. When a chunk fails, the join is cancelled, so that no job is left pending,
# and OUT.mp4.join.log says which chunks failed and why (each chunk's own log is
# OUT.mp4.parts/chunk-N.log); the segments made are kept: the same command records the chunks
# again and joins.
set -euo pipefail

demo=${1:?usage: capture-slurm.sh DEMO_DIR OUT.mp4 [CHUNKS] [CAPTURE OPTIONS...]}
out=${2:?usage: capture-slurm.sh DEMO_DIR OUT.mp4 [CHUNKS] [CAPTURE OPTIONS...]}
chunks=${3:-32}
shift $(($# < 3 ? $# : 3))
repo="$(cd "$(dirname "$0")/../.." && pwd)"
out="$(realpath -m -- "$out")"
demo="$(realpath -- "$demo")"

# One word for /bin/sh, which runs the jobs' --wrap commands: the text in single quotes, each '
# in it closed, escaped and opened again. No path or option reaches a shell any other way.
sh_word() {
  printf "'%s'" "${1//\'/\'\\\'\'}"
}

# Slurm reads % in the names of the jobs' logs as its own patterns (%a, %j ...).
log_name() {
  printf '%s' "${1//%/%%}"
}

capture=("$repo/tools/capture.sh" --binary "$repo/build/orvanel" --shared --chunks "$chunks" --out "$out" "$@")

# 1. on this node: stage the demo and plan the chunks into OUT.parts/
"${capture[@]}" --prepare -- "$demo"
found=("$out.parts"/orvanel-capture-*)
parts=${found[0]}
[ -f "$parts/plan.json" ] || { echo "capture-slurm: the capture was not prepared in $out.parts" >&2; exit 1; }
count=$(/usr/bin/python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1], "rb"))["chunks"]))' "$parts/plan.json")

# 2. one task per chunk, each the same chunk command as a capture's workers run
array=$(sbatch --parsable --job-name=orvanel-chunk --array="0-$((count - 1))" --cpus-per-task=2 \
  --output="$(log_name "$out.parts")/chunk-%a.log" \
  --wrap="$(sh_word "$repo/tools/capture/capture_chunk.sh") $(sh_word "$parts") \"\$SLURM_ARRAY_TASK_ID\"")
array=${array%%;*}

# 3. the join, once every chunk has ended well: --resume finds every segment and records nothing.
# When a chunk fails, its dependency can never be met: the join is cancelled rather than left
# pending, and the report below runs in its place.
join_command=
for word in "${capture[@]}" --resume --jobs 1 -- "$demo"; do join_command+="$(sh_word "$word") "; done
join=$(sbatch --parsable --job-name=orvanel-join --dependency="afterok:$array" --kill-on-invalid-dep=yes \
  --output="$(log_name "$out").join.log" --wrap="$join_command")
report_command="grep -h '^capture: chunk [0-9]* (frames [0-9-]*) on ' $(sh_word "$out.parts")/chunk-*.log >&2;"
report_command+=" echo \"capture-slurm: chunks of array job $array failed (above; their logs are\" $(sh_word "$out.parts")/chunk-N.log\"): no video\" >&2; exit 1"
sbatch --parsable --job-name=orvanel-report --dependency="afternotok:$array" --kill-on-invalid-dep=yes \
  --output="$(log_name "$out").join.log" --wrap="$report_command" >/dev/null
echo "capture-slurm: $count chunks in array job $array, joined by job ${join%%;*}; the video goes to $out"
