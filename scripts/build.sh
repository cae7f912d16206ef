#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures (once) and builds the project into DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
# A compiler cache makes a rebuild after a small change, or a second tree, take seconds.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths inside the checkout count relative to it, so a fresh clone anywhere (as CI makes) finds
  # what an earlier build of the same sources left in the cache.
  export CCACHE_BASEDIR=$here CCACHE_NOHASHDIR=1
fi
cmake -S "$here" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
ninja -C "$dir" -j "${ORVIK_JOBS:-$(nproc)}"
