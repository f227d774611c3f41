#!/usr/bin/env bash
# Installs what is missing and builds the engine, build/orvanel, and the scene inspector,
# build/orvanel-scene (RelWithDebInfo). Used by play.sh and capture.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target orvanel orvanel-scene
