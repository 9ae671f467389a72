#!/bin/sh
# Installs what is missing, builds the desktop program and starts it.
set -e
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target corvalo32
exec ./build/default/src/panel/corvalo32 "$@"
