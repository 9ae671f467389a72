#!/bin/sh
# Installs the Debian packages that only bench/torch_ratio.py needs, PyTorch and the
# OpenMP build of OpenBLAS, beside the project's own (through install-deps.sh).
# torch_ratio.py never selects BLAS alternatives: it puts libopenblas0-openmp first for its
# own PyTorch command only. Idempotent.
set -e
exec "$(dirname "$0")/install-deps.sh" python3-torch libopenblas0-openmp
