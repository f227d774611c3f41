#!/usr/bin/env bash
# Installs every Debian package that building, playing and testing Orvanel need.
# Idempotent and non-interactive: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl1.2-dev libsdl-image1.2-dev
  libzzip-dev zlib1g-dev
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri
  xvfb xauth x11-utils xdotool
  libmpg123-dev libvorbis-dev libopenmpt-dev
  libfltk1.3-dev
  libgtest-dev googletest libbenchmark-dev
  python3 zip imagemagick procps
  vorbis-tools lame sox ffmpeg libstb-dev
  python3-pil python3-numpy fonts-dejavu-core
  # tools/dev/sync-bench.py --driver pulse: a null sink that takes the music in real time
  pulseaudio
  # tests and benchmarks only: assimp is the oracle of the scene readers, never linked into the engine
  assimp-testmodels libassimp-dev assimp-utils
  # tests only: the demo map's page is checked in a real browser
  chromium
  # tests only: the smoke tests of tools/dev/fuzz.sh and tools/dev/fuzz-coverage.sh build their clang trees
  clang libclang-rt-14-dev llvm
  # capture on many machines: GNU parallel reaches the hosts and moves files with rsync over ssh;
  # the tests run their own sshd and read the cluster recipes with python3-yaml
  parallel rsync openssh-client openssh-server python3-yaml
  # tests only: docs/cluster/capture-slurm.sh runs on a Slurm controller and node of the test's own
  slurm-wlm
  # tests only: the tools run under strace, which shows that only the engine reads the scripts
  strace
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
