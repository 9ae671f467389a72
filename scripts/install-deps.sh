#!/bin/sh
# Installs every Debian package that building, testing and running Corvalo needs, and
# those named as arguments (scripts/package.sh adds its tools so).
# Idempotent: quiet and quick when everything is already present.
set -e
packages="build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libfast-float-dev
  clang libclang-rt-14-dev
  qt6-base-dev libgl-dev fonts-dejavu-core xvfb xauth openbox xdotool
  libonnx-dev libprotobuf-dev protobuf-compiler libcsv-dev nlohmann-json3-dev libcli11-dev
  python3-onnx python3-numpy
  pybind11-dev python3-pybind11 python3-sklearn python3-pytest
  slurm-wlm munge $*"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null || true
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
