#!/usr/bin/env bash
# Captures a demo on a Slurm cluster: one array task per chunk, then the join as a job of its own.
# Every node needs the packages of tools/install-deps.sh and a shared file system that holds this
# repository, the demo and the output at the same paths.
#
#   docs/cluster/capture-slurm.sh DEMO_DIR OUT.mp4 [CHUNKS] [CAPTURE OPTIONS...]
#
# e.g. docs/cluster/capture-slurm.sh /shared/demo /shared/demo.mp4 64 --fps 60 --size 1920x1080
# The same CAPTURE OPTIONS must go to the prepare and the join step: the join checks that the
# chunks were made from the same demo, engine and options.
set -euo pipefail

demo=${1:?usage: capture-slurm.sh DEMO_DIR OUT.mp4 [CHUNKS] [CAPTURE OPTIONS...]}
out=${2:?usage: capture-slurm.sh DEMO_DIR OUT.mp4 [CHUNKS] [CAPTURE OPTIONS...]}
chunks=${3:-32}
shift $(($# < 3 ? $# : 3))
repo="$(cd "$(dirname "$0")/../.." && pwd)"
capture=("$repo/tools/capture.sh" --binary "$repo/build/orvanel" --shared --chunks "$chunks" --out "$out" "$@")

# 1. on this node: stage the demo and plan the chunks into OUT.parts/
"${capture[@]}" --prepare "$demo"
parts=$(find "$out.parts" -mindepth 1 -maxdepth 1 -type d -name 'orvanel-capture-*')
count=$(bash -c 'source "$1/plan.sh"; echo ${#chunks[@]}' _ "$parts")

# 2. one task per chunk, each the same chunk command as GNU parallel runs
array=$(sbatch --parsable --job-name=orvanel-chunk --array="0-$((count - 1))" --cpus-per-task=2 \
  --output="$out.parts/chunk-%a.log" \
  --wrap="$repo/tools/capture/capture_chunk.sh '$parts' \$SLURM_ARRAY_TASK_ID")

# 3. the join, once every chunk has ended well: --resume finds every segment and records nothing
printf -v join_command '%q ' "${capture[@]}" --resume --jobs 1 "$demo"
sbatch --job-name=orvanel-join --dependency="afterok:$array" --output="$out.join.log" --wrap="$join_command"
echo "capture-slurm: $count chunks in array job $array; the video goes to $out"
