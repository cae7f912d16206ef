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

# The fuzz targets, built with clang, each run for a short while over whatever it finds.
if [ -d "$here/fuzz" ] && command -v clang++ >/dev/null 2>&1; then
  echo "== fuzz build"
  fuzzdir="$here/build-fuzz"
  launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  CC=clang CXX=clang++ cmake -S "$here" -B "$fuzzdir" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Debug \
    -DORVIK_FUZZ=ON -DORVIK_TESTS=OFF -DORVIK_BENCH=OFF >/dev/null
  targets=$(cd "$here/fuzz" && for d in */; do echo "fuzz_${d%/}"; done)
  ninja -C "$fuzzdir" -j "$jobs" $targets
  for t in $targets; do
    bin=$(find "$fuzzdir/fuzz" -type f -name "$t" -perm -u+x | head -n 1)
    echo "== fuzz $t (${ORVIK_FUZZ_SECONDS:-20} s)"
    # A target's seed inputs (fuzz/NAME/corpus) are read; what the run finds goes to the build.
    seeds="$here/fuzz/${t#fuzz_}/corpus"
    found="$fuzzdir/corpus/$t"
    mkdir -p "$found"
    [ -d "$seeds" ] || seeds=""
    "$bin" "$found" $seeds -max_total_time="${ORVIK_FUZZ_SECONDS:-20}" -print_final_stats=0 2>&1 | tail -n 3
  done
fi
