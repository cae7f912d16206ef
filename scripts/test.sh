#!/usr/bin/env bash
# Builds the project twice (warnings as errors; then AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test in both builds, then builds the fuzz targets with clang and runs each one.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
jobs=${ORVIK_JOBS:-$(nproc)}
started=$SECONDS

step() { echo "== $* ($((SECONDS - started)) s)"; }

run_suite() {
  local name=$1 dir=$2; shift 2
  step "$name build: $dir"
  "$here/scripts/build.sh" "$dir" -DORVIK_WERROR=ON "$@"
  step "$name tests"
  # Two test executables a core: many of them spend much of their time waiting on simulated frame
  # intervals and on the processes they start.
  # The `timing` tests count slipped frames over a minute of real time: they are run by hand, alone,
  # on an idle machine (README, "Tests"), never beside the others.
  (cd "$dir" && ctest --output-on-failure -j "$((2 * jobs))" --timeout 600 -LE timing)
}

step "layers and style"
python3 "$here/scripts/check_layers.py"
(cd "$here" && git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror) ||
  { echo "error: the files above are not in the tree's style; run clang-format -i on them" >&2; exit 1; }

# The shipped optimisation without debug information: the sanitizer tree carries that.
run_suite release "$here/build-test" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
# At -O0, which builds in half the time -O1 takes when the compiler cache has nothing.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite sanitizer "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DORVIK_SANITIZE=ON \
  -DORVIK_BENCH=OFF

# The fuzz targets, built with clang, each run for a short while over its seeds and whatever it
# finds; one target a core at a time.
if [ -d "$here/fuzz" ] && command -v clang++ >/dev/null 2>&1; then
  step "fuzz build"
  fuzzdir="$here/build-fuzz"
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=$here CCACHE_NOHASHDIR=1  # as scripts/build.sh says
  fi
  CC=clang CXX=clang++ cmake -S "$here" -B "$fuzzdir" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DORVIK_FUZZ=ON -DORVIK_TESTS=OFF -DORVIK_BENCH=OFF >/dev/null
  targets=$(cd "$here/fuzz" && for d in */; do echo "fuzz_${d%/}"; done)
  ninja -C "$fuzzdir" -j "$jobs" $targets
  step "fuzz runs (${ORVIK_FUZZ_SECONDS:-20} s each, $jobs at a time)"
  export here fuzzdir
  # A target's seed inputs (fuzz/NAME/corpus) are read; what the run finds goes to the build.
  fuzz_one() {
    local t=$1 bin seeds found log
    bin=$(find "$fuzzdir/fuzz" -type f -name "$t" -perm -u+x | head -n 1)
    seeds="$here/fuzz/${t#fuzz_}/corpus"
    found="$fuzzdir/corpus/$t"
    log="$fuzzdir/$t.log"
    mkdir -p "$found"
    [ -d "$seeds" ] || seeds=""
    if "$bin" "$found" $seeds -max_total_time="${ORVIK_FUZZ_SECONDS:-20}" -print_final_stats=0 >"$log" 2>&1; then
      echo "== fuzz $t: no crash ($(grep -c '' "$log") log lines)"
    else
      echo "== fuzz $t FAILED; its log ($log) ends:"; tail -n 40 "$log"; return 1
    fi
  }
  export -f fuzz_one
  printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'fuzz_one {}'
fi
step "all builds and tests passed"
