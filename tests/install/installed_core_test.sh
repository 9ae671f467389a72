#!/bin/sh
# Installs the build into a fresh prefix and builds on the installed core from there,
# with find_package(Corvalo) only: every installed header in one file, and the example
# program as a user builds it from its installed copy, which then trains the installed
# digits example. Usage: installed_core_test.sh CMAKE BUILD_DIR CXX CXX_FLAGS LINK_FLAGS
# (the build's compiler and flags, so that a sanitizer build links its own runtime).
set -eu
cmake=$1 build=$2 cxx=$3 cxxflags=$4 linkflags=$5
# A packager's prefix maps (Debian's -ffile-prefix-map=/build/tree=.) name the build's own
# tree; they are no path the consumer takes from it.
cxxflags=$(printf '%s' "$cxxflags" | sed -E 's/-f(file|debug|macro)-prefix-map=[^ ]*//g')
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/corvalo-core-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
[ -d "$prefix/include/corvalo/core/engine" ] || fail "no headers under include/corvalo"
example=$prefix/share/doc/libcorvalo-dev/examples/train-digits
[ -f "$example/CMakeLists.txt" ] || fail "the example is not installed"

# A consumer's build: its own compiler and warnings, nothing of the source or build tree.
configure() {
  "$cmake" -S "$1" -B "$2" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$cxxflags -Wall -Wextra -Wpedantic -Werror" \
    -DCMAKE_EXE_LINKER_FLAGS="$linkflags" >"$2.log" 2>&1 || { cat "$2.log"; fail "cannot configure $1"; }
  "$cmake" --build "$2" >>"$2.log" 2>&1 || { cat "$2.log"; fail "cannot build $1"; }
  if grep -q -e "$build" -e "$source" "$2/build.ninja"; then
    fail "$1 was built with paths of the build or source tree"
  fi
}

# Every header: none may include one that is not installed.
mkdir "$work/headers"
(cd "$prefix/include/corvalo" && find . -name '*.h' | sort | sed 's|^\./\(.*\)|#include "\1"|') \
  >"$work/headers/all.cpp"
cat >"$work/headers/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.25)
project(headers LANGUAGES CXX)
# Warnings in the headers count here, as in a build of the core.
set(CMAKE_NO_SYSTEM_FROM_IMPORTED ON)
find_package(Corvalo 1 REQUIRED)
add_library(headers OBJECT all.cpp)
target_compile_features(headers PRIVATE cxx_std_20)
target_link_libraries(headers PRIVATE Corvalo::core)
END
configure "$work/headers" "$work/headers-build"

configure "$example" "$work/example-build"
out=$("$work/example-build/train-digits" "$prefix/share/corvalo/examples/digits.net") ||
  fail "the example could not train the installed digits.net"
echo "$out"
echo "$out" | grep -qx 'epochs 50' || fail "not 50 epochs"
# A 64-32-10 network of random weights gets about a tenth right; 50 RPROP epochs well
# over half.
percent=$(echo "$out" | sed -n 's/^correct [0-9]* (\([0-9]*\)\..*/\1/p')
[ -n "$percent" ] && [ "$percent" -ge 50 ] || fail "the example did not learn"
echo "installed core in $prefix: all checks passed"
