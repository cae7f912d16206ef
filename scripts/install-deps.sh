#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, only those missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config clang ccache clang-format python3 git
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libopenimageio-dev
  libcli11-dev nlohmann-json3-dev
  libopencolorio-dev
  # peers the benchmark compares against
  libyuv-dev libswscale-dev libavcodec-dev
  # receivers the stream's tests (and its benchmark's peer) run as outside programs
  ffmpeg gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-base
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
  else
    echo "error: these packages are missing and this user cannot install them: ${missing[*]}" >&2
    echo "       run 'apt-get install ${missing[*]}' as root, then try again." >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
