#!/bin/sh
# Installs the Debian packages that only bench/torch_ratio.py needs: PyTorch and the
# OpenMP build of OpenBLAS.
# torch_ratio.py never selects BLAS alternatives: it puts libopenblas0-openmp first for its
# own PyTorch command only. Idempotent.
set -e
packages="python3-torch libopenblas0-openmp"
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
