#!/bin/sh
# Builds VeskarnPatch.exe twice from clean, in two folders of different names, and checks
# that the two files are the same bytes. Usage: reproducible-build.sh SOURCE_DIR
set -eu
src=$1
. "$(dirname "$0")/../harness/scratch.sh"
scratch_dir work
for dir in first "second build"; do
    cmake -S "$src" -B "$work/$dir" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$work/$dir" --target VeskarnPatch -j 2 >/dev/null
done
a="$work/first/VeskarnPatch.exe"
b="$work/second build/VeskarnPatch.exe"
if cmp -s "$a" "$b"; then
    echo "reproducible: both builds are $(stat -c %s "$a") bytes, sha256 $(sha256sum "$a" | cut -c1-16)..."
else
    echo "reproducible: the two builds differ:"
    cmp -l "$a" "$b" | head -n 10
    exit 1
fi
