#!/usr/bin/env bash
# Lists every include in src/ that points up a floor (or to a folder that is not a floor) and exits 1
# when there is one. The floors, bottom up: core, platform, resources, scene, sections, kernel; a file
# may include its own floor and the floors below it. src/*.cpp (entry points) stand above them all.
set -euo pipefail
cd "$(dirname "$0")/../../src"

floors=(core platform resources scene sections kernel)
rank() {
  local i
  for i in "${!floors[@]}"; do
    [ "${floors[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}

bad=0
while IFS= read -r file; do
  case "$file" in
    */*) from=$(rank "${file%%/*}") ;;
    *) from=${#floors[@]} ;;  # entry points
  esac
  while IFS= read -r target; do
    to=$(rank "${target%%/*}")
    if [ "$to" -lt 0 ] || [ "$to" -gt "$from" ]; then
      echo "$file includes $target"
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's#^\./##' | sort)

if [ "$bad" -ne 0 ]; then
  echo "check-floors: includes must point down (core < platform < resources < scene < sections < kernel)" >&2
  exit 1
fi
echo "check-floors: every include points down"
