#!/usr/bin/env bash
# Runs one fuzz target for a while: tools/dev/fuzz.sh TARGET SECONDS [extra libFuzzer flags]
# Builds the clang tree build-fuzz (-DORVANEL_FUZZ=ON) when needed. The target starts from the kept
# seeds in fuzz/corpus/TARGET and fuzz/regressions/TARGET and grows its own corpus in
# build-fuzz/corpus/TARGET; whatever it finds (crash, leak of time, too much memory) lands in
# build-fuzz/artifacts/TARGET/.
# A finding worth keeping goes into fuzz/regressions/TARGET/, where the normal tests replay it.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ $# -lt 2 ]; then
  echo "usage: tools/dev/fuzz.sh TARGET SECONDS [libFuzzer flags...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2

if [ ! -f "fuzz/fuzz_${target}.cpp" ]; then
  echo "fuzz.sh: no target fuzz/fuzz_${target}.cpp" >&2
  exit 2
fi
# the fuzz build is the only one that needs clang with its libFuzzer runtime (tools/install-deps.sh
# installs them for the smoke test that runs this script)
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "fuzz.sh: needs clang and its libFuzzer runtime: apt-get install clang libclang-rt-14-dev" >&2
  exit 2
fi
if [ ! -f build-fuzz/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANEL_FUZZ=ON >/dev/null
fi
cmake --build build-fuzz -j2 --target "fuzz_${target}" >/dev/null

# inputs the size of a small real file of each kind; pictures and sound need room for a header
# and some data, scripts and splines are short texts
case $target in
  picture) max_len=20000 ;;
  archive | wav | sound) max_len=16384 ;;
  # small real models: a few boxes with materials and a keyframer, a layer with maps
  scene3ds | lwo2) max_len=16384 ;;
  *) max_len=4096 ;;
esac

corpus=build-fuzz/corpus/$target
artifacts=build-fuzz/artifacts/$target
mkdir -p "$corpus" "$artifacts" "fuzz/corpus/$target" "fuzz/regressions/$target"
# the engine keeps its resources until exit by design: leaks are not findings here
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_AUDIODRIVER=dummy
# chunk names and ids of formats whose reader switches on them
dict=()
[ -f "fuzz/${target}.dict" ] && dict=(-dict="fuzz/${target}.dict")
# one process (libFuzzer's default, no -jobs/-workers fork): one core, output in this terminal
exec "build-fuzz/fuzz/fuzz_${target}" -max_total_time="$seconds" -close_fd_mask=3 \
  -max_len="$max_len" -timeout=5 -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "${dict[@]}" "$@" "$corpus" "fuzz/corpus/$target" "fuzz/regressions/$target"
