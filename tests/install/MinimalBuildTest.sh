#!/usr/bin/env bash
# The program alone (-DBUILD_TESTING=OFF) is configured on what looks like a machine
# without GoogleTest, Qt Test and libturbojpeg: asking for any of them fails the
# configuration, and the program's link line names none of them.
#
#   MinimalBuildTest.sh SOURCE_DIR
set -euo pipefail

src=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# pkg-config that knows no libturbojpeg.
cat > "$work/pkg-config" <<'SH'
#!/bin/sh
for a in "$@"; do case "$a" in *turbojpeg*) exit 1;; esac; done
exec /usr/bin/pkg-config "$@"
SH
chmod +x "$work/pkg-config"

if ! cmake -S "$src" -B "$work/build" -G "Unix Makefiles" -DBUILD_TESTING=OFF \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON \
        -DPKG_CONFIG_EXECUTABLE="$work/pkg-config" > "$work/configure.log" 2>&1; then
    echo "FAILED: the program alone does not configure without the test libraries"
    cat "$work/configure.log"
    exit 1
fi
link="$work/build/src/app/CMakeFiles/quensel.dir/link.txt"
[[ -f "$link" ]] || { echo "FAILED: no link line for the program"; exit 1; }
if grep -Eiq 'gtest|gmock|turbojpeg|Qt6Test|libQt6Test' "$link"; then
    echo "FAILED: the program links a test library:"; cat "$link"; exit 1
fi
if grep -q 'tests/\|bench/' <(cd "$work/build" && find . -name Makefile); then
    echo "FAILED: tests or benchmarks are part of the build"; exit 1
fi
echo "the program configures and links without GoogleTest, Qt Test and libturbojpeg"
