#!/usr/bin/env bash
# The main job: builds the product and runs it on the simulated rig (ORVIK_SIM_RIG, default one
# board of type 4 with ID 0x10196500).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
echo "Building into build/ ..."
"$here/scripts/build.sh" "$here/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
echo "Boards on the simulated rig (${ORVIK_SIM_RIG:-default: 4:0x10196500}):"
"$here/build/apps/orvik-card/orvik-card" scan
