#!/bin/sh
# Installs the build into a fresh prefix and runs the installed programs from there,
# away from the source and build folders: they must find their examples and help from
# the prefix. Usage: installed_tree_test.sh CMAKE BUILD_DIR VERSION
set -eu
cmake=$1 build=$2 version=$3
prefix=$(mktemp -d /tmp/corvalo-prefix-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
cd "$prefix"
for f in bin/corvalo32 bin/corvalo-train \
    share/corvalo/examples/xor.net share/corvalo/examples/xor.trn share/corvalo/examples/digits.net \
    share/doc/corvalo/help.html share/doc/corvalo/copyright \
    share/man/man1/corvalo-train.1.gz share/man/man1/corvalo32.1.gz \
    share/applications/org.corvalo.Corvalo.desktop share/metainfo/org.corvalo.Corvalo.metainfo.xml \
    share/mime/packages/org.corvalo.Corvalo.xml share/icons/hicolor/scalable/apps/org.corvalo.Corvalo.svg; do
  [ -f "$f" ] || fail "not installed: $f"
done
for size in 16 22 24 32 48 64 128 256; do
  [ -f "share/icons/hicolor/${size}x${size}/apps/org.corvalo.Corvalo.png" ] || fail "no ${size}px icon"
done

# The trainer: its version, its help naming the installed examples, a run of one.
[ "$(bin/corvalo-train --version)" = "corvalo-train $version" ] || fail "corvalo-train --version"
bin/corvalo-train --help | grep -qxF "examples: $prefix/share/corvalo/examples" ||
  fail "corvalo-train --help does not name the installed examples"
summary=$(bin/corvalo-train share/corvalo/examples/xor.net --seed 7 --epochs 40 --quiet) ||
  fail "corvalo-train could not train the installed example"
case "$summary" in epochs=40\ *) ;; *) fail "unexpected summary: $summary" ;; esac

# The help page is the program's own.
grep -q '<a name="contents">' share/doc/corvalo/help.html || fail "help.html has no contents"
gzip -dc share/man/man1/corvalo-train.1.gz | grep -q '^\.TH CORVALO-TRAIN 1' || fail "man page"

# The desktop program: its version without a display, then a start with the example,
# which must still be running after a few seconds.
[ "$(bin/corvalo32 --version)" = "Corvalo32 $version" ] || fail "corvalo32 --version"
status=0
timeout 4 bin/corvalo32 share/corvalo/examples/xor.net >/dev/null 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "corvalo32 with the example ended early (status $status)"
echo "installed tree in $prefix: all checks passed"
