#!/usr/bin/env bash
# The main job: builds the product, plays a clip through the plug-in into the simulated board for
# about three seconds (the generated clip with a frame counter, or the image files given as
# arguments), and captures what the board puts out into out/monitor.png.
#
# The host cleans the plug-in up when the play ends, and the plug-in then blanks every board, as
# the real product does; so the picture is captured while the clip is still playing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
echo "Building into build/ (a first build takes several minutes) ..."
build_log="$here/build/demo-build.log"
mkdir -p "$here/build"
# On a terminal ninja shows one status line and any error; elsewhere the build's progress is shown
# every tenth of the way, and a failure shows the end of the build's log.
if [ -t 1 ]; then
  "$here/scripts/build.sh" "$here/build" -DCMAKE_BUILD_TYPE=Release
elif ! "$here/scripts/build.sh" "$here/build" -DCMAKE_BUILD_TYPE=Release 2>&1 |
    tee "$build_log" |
    awk -F'[][/]' '/^\[[0-9]+\/[0-9]+\]/ { done = int(100 * $2 / $3)
                   if (done >= shown + 10 || (done == 100 && shown < 100)) { printf "  built %d%%\n", done; shown = done; fflush() } }'; then
  tail -n 30 "$build_log" >&2
  echo "The build failed; the lines above say why (the whole log: $build_log)." >&2
  exit 1
fi

host="$here/build/apps/orvik-host/orvik-host"
card="$here/build/apps/orvik-card/orvik-card"
frames=75          # 3 seconds at 25 frames a second
capture_after=50   # frames sent before the board's output is captured
picture="$here/out/monitor.png"
mkdir -p "$here/out"
log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "Boards on the simulated rig (${ORVIK_SIM_RIG:-default: 4:0x10196500}):"
"$card" scan
if [ $# -gt 0 ]; then
  echo "Playing $# file(s) through the plug-in, $frames frames ..."
else
  echo "Playing the generated clip through the plug-in, $frames frames ..."
fi
"$host" play "$@" --frames "$frames" >"$log" 2>&1 &
play=$!
# The play's progress, shown as it comes.
tail -n +1 -s 0.2 -f --pid="$play" "$log" &
follow=$!

# Wait until enough frames are out, then take the picture while the play goes on.
captured=no
while kill -0 "$play" 2>/dev/null; do
  sent=$(grep -o "[0-9]*/$frames frames sent" "$log" | tail -n 1 | cut -d/ -f1 || true)
  if [ "${sent:-0}" -ge "$capture_after" ]; then
    "$card" capture "$picture" >/dev/null && captured=yes
    break
  fi
  sleep 0.1
done
status=0
wait "$play" || status=$?
wait "$follow" || true
if [ "$status" -ne 0 ]; then
  echo "The play failed (exit code $status); the messages above say why." >&2
  exit "$status"
fi
if [ "$captured" != yes ]; then
  echo "The board's output could not be captured while the clip played." >&2
  exit 1
fi
echo "The board's output, captured around frame $capture_after of the play, is in $picture"
