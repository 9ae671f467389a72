#!/bin/sh
# Installs what is missing, builds the desktop program and starts it: Corvalo32, or
# Corvalo16 with --16 as the first argument.
set -e
cd "$(dirname "$0")/.."
program=corvalo32
if [ "${1:-}" = "--16" ]; then
  program=corvalo16
  shift
fi
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target "$program"
exec "./build/default/src/apps/corvalo32/$program" "$@"
