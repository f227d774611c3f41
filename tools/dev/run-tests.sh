#!/usr/bin/env bash
# Builds Orvanel (plain and with AddressSanitizer + UndefinedBehaviorSanitizer) and runs the whole
# test suite under one Xvfb server, started here with -noreset so that the many short engine runs
# never meet a server reset.
#
#   tools/dev/run-tests.sh [--plain] [CTEST ARGUMENTS]
#
# --plain builds and runs the plain tree only (build/), for a quick round; other arguments go to
# ctest, e.g. -R Timeline runs the tests whose names match.
set -euo pipefail
cd "$(dirname "$0")/../.."

plain_only=0
if [ "${1:-}" = "--plain" ]; then
  plain_only=1
  shift
fi

jobs=2
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
if [ "$plain_only" = 0 ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORVANEL_SANITIZE=ON >/dev/null
  cmake --build build-asan -j"$jobs"
fi

# a free display number
display=90
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X${display}" ] && break
  sleep 0.1
done
export DISPLAY=":$display"
export SDL_AUDIODRIVER=dummy
# the engine keeps its resources until exit by design, and Mesa's own allocations are not ours
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Unit tests run side by side; end-to-end tests one at a time, because they share the display
# and some read their window back through X, where another test's window could cover it.
run_suite() {
  local dir=$1 limit=$2
  shift 2
  local result=0
  ctest --test-dir "$dir" --output-on-failure --timeout "$limit" -j"$jobs" -LE e2e "$@" || result=1
  # a window-system test that fails is run once more: a consistent fault still fails, a lost X
  # event on a loaded machine does not sink the run (the log keeps the first failure)
  ctest --test-dir "$dir" --output-on-failure --timeout "$limit" -j1 -L e2e --repeat until-pass:2 "$@" || result=1
  return $result
}

status=0
# includes point down the floors only (src/README.md)
./tools/dev/check-floors.sh || status=1
echo "== tests (RelWithDebInfo)"
run_suite build 300 "$@" || status=1
if [ "$plain_only" = 0 ]; then
  echo "== tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
  run_suite build-asan 600 "$@" || status=1
fi
exit $status
