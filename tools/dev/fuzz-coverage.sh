#!/usr/bin/env bash
# How much of our own code a fuzz target's inputs reach: replays them through the target in a
# clang tree built with source-based coverage (build-cov) and prints the line and branch coverage
# of the files under src/ that the inputs reached.
#   tools/dev/fuzz-coverage.sh TARGET [INPUT DIRECTORIES...]
# Without directories: the kept seeds and regressions, and build-fuzz/corpus/TARGET when a fuzz run
# left one.
set -euo pipefail
cd "$(dirname "$0")/../.."
target=${1:?usage: tools/dev/fuzz-coverage.sh TARGET [INPUT DIRECTORIES...]}
shift
if [ ! -f "fuzz/fuzz_${target}.cpp" ]; then
  echo "fuzz-coverage.sh: no target fuzz/fuzz_${target}.cpp" >&2
  exit 2
fi
for tool in clang++ llvm-profdata llvm-cov; do
  command -v "$tool" >/dev/null || { echo "fuzz-coverage.sh: needs $tool (apt-get install clang llvm)" >&2; exit 2; }
done
if [ ! -f build-cov/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-cov -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
    -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" >/dev/null
fi
cmake --build build-cov -j2 --target "replay_${target}" >/dev/null

inputs=("$@")
if [ ${#inputs[@]} -eq 0 ]; then
  inputs=("fuzz/corpus/$target" "fuzz/regressions/$target")
  [ -d "build-fuzz/corpus/$target" ] && inputs+=("build-fuzz/corpus/$target")
fi
profile=$(mktemp -d /tmp/orvanel-cov-XXXXXX)
trap 'rm -rf "$profile"' EXIT
export SDL_AUDIODRIVER=dummy
LLVM_PROFILE_FILE="$profile/replay.profraw" "build-cov/fuzz/replay_${target}" "${inputs[@]}" 2>/dev/null | tail -1 || true
llvm-profdata merge -o "$profile/replay.profdata" "$profile/replay.profraw"
# our files only (src/, named relative to the build tree when compiles go through ccache), and only
# those the inputs reached at all
llvm-cov report "build-cov/fuzz/replay_${target}" -instr-profile="$profile/replay.profdata" \
  -show-region-summary=false -show-instantiation-summary=false |
  awk 'NR <= 2 || ($1 ~ /(^|\/)src\/[^ ]*\.(cpp|h)$/ && $5 != $6)' | sed -E '3,$ s#^([^ ]*/)?src/#src/#'
