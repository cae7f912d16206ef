#!/usr/bin/env bash
# Builds the project twice (warnings as errors; then AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test in both builds.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
jobs=${ORVIK_JOBS:-$(nproc)}

run_suite() {
  local name=$1 dir=$2; shift 2
  echo "== $name build: $dir"
  "$here/scripts/build.sh" "$dir" -DORVIK_WERROR=ON "$@"
  echo "== $name tests"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
}

run_suite release "$here/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite sanitizer "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DORVIK_SANITIZE=ON -DORVIK_BENCH=OFF
