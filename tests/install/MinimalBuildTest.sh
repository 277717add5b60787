#!/usr/bin/env bash
# The program alone (-DBUILD_TESTING=OFF) is configured and built on what is, for the
# build, a machine without GoogleTest, Qt Test and libturbojpeg: in a private mount
# namespace their headers, libraries, CMake packages and pkg-config files are hidden, so
# a program source that included one of them, or a link line that named one, fails here.
# The built program must start (--help).
#
#   MinimalBuildTest.sh SOURCE_DIR WORK_DIR [COMPILER_LAUNCHER [BUILD_TYPE]]
#
# WORK_DIR is kept between runs: the configuration is made afresh each time (its cache
# is removed), the build only redoes what changed. BUILD_TYPE (default Release) is the
# full build's, so that a compiler cache it filled answers every compilation here.
set -euo pipefail

if [[ "${1:-}" != "--inside" ]]; then
    if [[ $(id -u) -ne 0 ]] || ! unshare -m --propagation private true 2>/dev/null; then
        echo "SKIPPED: hiding the test libraries needs root and a mount namespace"
        exit 77
    fi
    exec unshare -m --propagation private bash "$0" --inside "$@"
fi
shift
src=$(readlink -f "$1")
work=$2
launcher=${3:-}
build_type=${4:-Release}
mkdir -p "$work"
work=$(readlink -f "$work")

# Hide every file of the test libraries: folders under an empty tmpfs, files under
# /dev/null.
shopt -s nullglob
hidden=0
for path in /usr/include/gtest /usr/include/gmock /usr/src/googletest /usr/src/gtest \
        /usr/src/gmock /usr/include/turbojpeg.h /usr/include/*/qt6/QtTest \
        /usr/lib/*/cmake/GTest /usr/lib/*/cmake/GMock /usr/lib/*/cmake/Qt6Test \
        /usr/lib/*/cmake/libjpeg-turbo /usr/lib/*/libgtest* /usr/lib/*/libgmock* \
        /usr/lib/*/libturbojpeg* /usr/lib/*/libQt6Test* /usr/lib/*/pkgconfig/gtest* \
        /usr/lib/*/pkgconfig/gmock* /usr/lib/*/pkgconfig/libturbojpeg.pc; do
    [[ -e "$path" ]] || continue  # a dangling link
    if [[ -d "$path" ]]; then
        mount -t tmpfs -o size=4k,mode=755 hidden "$path"
    else
        mount --bind /dev/null "$path"
    fi
    hidden=$((hidden + 1))
done
shopt -u nullglob
for gone in /usr/include/gtest/gtest.h /usr/include/turbojpeg.h; do
    if [[ -s "$gone" ]]; then echo "FAILED: $gone could not be hidden"; exit 1; fi
done

rm -f "$work/CMakeCache.txt"
if ! cmake -S "$src" -B "$work" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE="$build_type" \
        ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher"} \
        ${launcher:+-DCMAKE_C_COMPILER_LAUNCHER="$launcher"} > "$work/configure.log" 2>&1; then
    echo "FAILED: the program alone does not configure without the test libraries"
    cat "$work/configure.log"
    exit 1
fi
if grep -rq 'tests/\|bench/\|fuzz/' <(cd "$work" && find . -name Makefile); then
    echo "FAILED: tests, benchmarks or fuzzers are part of the build"; exit 1
fi
if ! cmake --build "$work" --target quensel -j2 > "$work/build.log" 2>&1; then
    echo "FAILED: the program alone does not build without the test libraries"
    tail -50 "$work/build.log"
    exit 1
fi
link="$work/src/app/CMakeFiles/quensel.dir/link.txt"
if grep -Eiq 'gtest|gmock|turbojpeg|Qt6Test' "$link"; then
    echo "FAILED: the program links a test library:"; cat "$link"; exit 1
fi
if ldd "$work/quensel" | grep -Eiq 'gtest|gmock|turbojpeg|Qt6Test'; then
    echo "FAILED: the program needs a test library at run time:"; ldd "$work/quensel"
    exit 1
fi
if ! QT_QPA_PLATFORM=offscreen "$work/quensel" --help > "$work/help.txt" 2>&1; then
    echo "FAILED: the program built alone does not start:"; cat "$work/help.txt"; exit 1
fi
echo "the program configures, builds and starts with GoogleTest, Qt Test and libturbojpeg" \
     "hidden ($hidden paths)"
