#!/bin/sh
# Builds the Debian packages (prefix /usr) in build/package and checks them: corvalo
# (the programs), libcorvalo-dev (the core library) and python3-corvalo: their file lists (dpkg -c),
# lintian, the desktop entry, the AppStream metainfo, and the example program built on
# the library as unpacked from the packages. Installs the packaging tools it needs
# through scripts/install-deps.sh. The packages land in build/package. Arguments are
# passed on to CMake's configure step (CI adds -DCORVALO_WERROR=ON).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh dpkg-dev fakeroot file lintian desktop-file-utils appstream

build=build/package
# A plain Release build (-O3) with Debian's usual hardening: checked string and memory
# calls, relocations bound at start.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr -DCORVALO_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro,-z,now" "$@" >/dev/null
cmake --build "$build" --target corvalo_installed
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/corvalo_*.deb)
dev=$(ls "$build"/libcorvalo-dev_*.deb)
echo "== $deb"

# The file list: programs, data, desktop files, man pages, documentation.
dpkg-deb -c "$deb" | awk '{print $NF}' >"$build/deb-files.txt"
status=0
for f in ./usr/bin/corvalo32 ./usr/bin/corvalo-train ./usr/bin/corvalo-predict ./usr/bin/corvalo16 ./usr/bin/corvalo-train16 \
    ./usr/share/corvalo/examples/xor.net ./usr/share/corvalo/examples/digits.trn \
    ./usr/share/applications/org.corvalo.Corvalo.desktop \
    ./usr/share/metainfo/org.corvalo.Corvalo.metainfo.xml \
    ./usr/share/mime/packages/org.corvalo.Corvalo.xml \
    ./usr/share/icons/hicolor/16x16/apps/org.corvalo.Corvalo.png \
    ./usr/share/icons/hicolor/256x256/apps/org.corvalo.Corvalo.png \
    ./usr/share/icons/hicolor/scalable/apps/org.corvalo.Corvalo.svg \
    ./usr/share/man/man1/corvalo-train.1.gz ./usr/share/man/man1/corvalo32.1.gz \
    ./usr/share/man/man1/corvalo-train16.1.gz ./usr/share/man/man1/corvalo16.1.gz \
    ./usr/share/man/man1/corvalo-predict.1.gz \
    ./usr/share/doc/corvalo/copyright ./usr/share/doc/corvalo/help.html; do
  grep -qxF "$f" "$build/deb-files.txt" || { echo "missing from the package: $f"; status=1; }
done
if grep -v '^\./usr/' "$build/deb-files.txt" | grep -qv '^\./$'; then
  echo "files outside /usr:"; grep -v '^\./usr/' "$build/deb-files.txt" | grep -v '^\./$'; status=1
fi
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || { echo "no shared library dependencies"; status=1; }

echo "== $dev"
dpkg-deb -c "$dev" | awk '{print $NF}' >"$build/dev-files.txt"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for f in ./usr/include/corvalo/core/engine/neuralnet.h ./usr/include/corvalo/core/session/files.h \
    ./usr/lib/$multiarch/libcorvalo_engine_32.a ./usr/lib/$multiarch/cmake/Corvalo/CorvaloConfig.cmake \
    ./usr/lib/$multiarch/cmake/Corvalo/CorvaloTargets.cmake \
    ./usr/share/doc/libcorvalo-dev/examples/train-digits/CMakeLists.txt \
    ./usr/share/doc/libcorvalo-dev/copyright; do
  grep -qxF "$f" "$build/dev-files.txt" || { echo "missing from the dev package: $f"; status=1; }
done
if grep -q -e '^\./usr/bin/' -e '^\./usr/share/corvalo/' "$build/dev-files.txt" ||
    grep -q -e '^\./usr/include/' -e '\.a$' "$build/deb-files.txt"; then
  echo "the programs and the library are not apart"; status=1
fi

# The example on the library as the packages unpack, with the packages' digits example.
unpacked=$(pwd)/$build/unpacked
rm -rf "$unpacked"
dpkg-deb -x "$deb" "$unpacked" && dpkg-deb -x "$dev" "$unpacked"
cmake -S "$unpacked/usr/share/doc/libcorvalo-dev/examples/train-digits" -B "$unpacked/example" -G Ninja \
  -DCMAKE_PREFIX_PATH="$unpacked/usr" >/dev/null && cmake --build "$unpacked/example" >/dev/null &&
  "$unpacked/example/train-digits" "$unpacked/usr/share/corvalo/examples/digits.net" | grep -qx 'epochs 50' ||
  { echo "the example does not build and train on the unpacked packages"; status=1; }

# The Python package imports from its unpacked files and trains.
py=$(ls "$build"/python3-corvalo_*.deb)
echo "== $py"
dpkg-deb -x "$py" "$unpacked"
PYTHONPATH="$unpacked/usr/lib/python3/dist-packages" /usr/bin/python3 -c \
  "import corvalo, corvalo.sklearn; n = corvalo.Network([2, 3, 1], seed=1); print(n.train([[0, 0], [1, 1]], [[0], [1]], epochs=5)['epoch'])" |
  grep -qx 5 || { echo "the Python package does not import and train as unpacked"; status=1; }

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" "$dev" "$py" || status=1
echo "== desktop-file-validate"
desktop-file-validate packaging/org.corvalo.Corvalo.desktop || status=1
echo "== appstreamcli validate"
appstreamcli validate --no-net "$build/packaging/org.corvalo.Corvalo.metainfo.xml" || status=1
[ "$status" -eq 0 ] && echo "== package checks passed"
exit "$status"
