#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what an install holds: every file
# where the XDG layout expects it and nothing else, the desktop entry and the AppStream
# metainfo passing their validators, the icons at their sizes and drawn alike, the manual
# page naming every option of --help, and the licence.
#
#   InstallTest.sh BUILD_DIR APP_ID
set -euo pipefail

build=$(readlink -f "$1")
id=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

fail=0
check() { if ! eval "$1"; then echo "FAILED: $2"; fail=1; fi; }

cmake --install "$build" --prefix "$prefix" > "$work/install.log"

# ---- The layout ----
expected=(
    "bin/quensel"
    "libexec/quensel/quensel-window"
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    "share/icons/hicolor/16x16/apps/$id.png"
    "share/icons/hicolor/24x24/apps/$id.png"
    "share/icons/hicolor/48x48/apps/$id.png"
    "share/icons/hicolor/64x64/apps/$id.png"
    "share/icons/hicolor/128x128/apps/$id.png"
    "share/icons/hicolor/scalable/apps/$id.svg"
    "share/man/man1/quensel.1"
    "share/doc/quensel/LICENSE"
)
got=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
if [[ "$got" != "$want" ]]; then
    echo "FAILED: the installed files are not the expected ones"
    diff <(echo "$want") <(echo "$got") || true
    fail=1
fi
check "[[ -x '$prefix/bin/quensel' ]]" "the program is executable"
check "'$prefix/bin/quensel' --version | grep -q '^quensel '" "the installed program runs"
check "[[ -x '$prefix/libexec/quensel/quensel-window' ]]" "the window program is executable"
# Without a command option the installed program becomes the window program (which loads
# Qt Widgets); a --test-camera SPEC it cannot read then ends it with exit 2 before any
# display is needed.
check "LD_DEBUG=libs '$prefix/bin/quensel' --test-camera=size=huge 2>'$work/window.err';
       [[ \$? == 2 ]] && grep -q 'libQt6Widgets' '$work/window.err' &&
       grep -q 'size' '$work/window.err'" "the installed program starts its window program"
check "! readelf -d '$prefix/bin/quensel' | grep -qE 'libQt6(Gui|Widgets)'" \
    "the installed program needs no Qt Gui or Widgets itself"

# ---- Desktop entry and metainfo ----
desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
check "desktop-file-validate '$desktop'" "desktop-file-validate"
check "appstreamcli validate --no-net '$metainfo'" "appstreamcli validate --no-net"
check "grep -qx 'Icon=$id' '$desktop'" "the desktop entry names the icon by the id"
check "grep -qx 'Exec=quensel --user-data' '$desktop'" \
    "the desktop entry starts the program with its user folders"
check "grep -q '<id>$id</id>' '$metainfo'" "the metainfo id is the app id"
check "grep -q '<launchable type=\"desktop-id\">$id.desktop</launchable>' '$metainfo'" \
    "the metainfo names the desktop entry"
check "grep -q '<project_license>GPL-3.0-or-later</project_license>' '$metainfo'" \
    "the metainfo's licence"
check "grep -q '<screenshot type=\"default\">' '$metainfo'" "the metainfo has a screenshot"
check "grep -q '<description>' '$metainfo'" "the metainfo has a description"

# ---- Icons ----
for size in 16 24 48 64 128; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    check "[[ \$(identify -format '%wx%h' '$png') == '${size}x${size}' ]]" "icon $size is ${size}x${size}"
done
# The scalable icon is the drawing of the fixed-size ones (and of the window's icon).
for size in 48 128; do
    rsvg-convert -w "$size" -h "$size" "$prefix/share/icons/hicolor/scalable/apps/$id.svg" \
        -o "$work/svg$size.png"
    # (compare exits 1 when the images differ at all.)
    rmse=$({ compare -metric RMSE "$work/svg$size.png" \
        "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" null: 2>&1 || true; } |
        sed -E 's/.*\(([0-9.e-]+)\).*/\1/')
    check "awk 'BEGIN { exit !($rmse < 0.03) }'" "the SVG icon at $size matches the PNG (RMSE $rmse)"
done

# ---- Manual page ----
man="$prefix/share/man/man1/quensel.1"
check "[[ -z \"\$(groff -man -Tutf8 -ww -z '$man' 2>&1)\" ]]" "the manual page formats without warnings"
for option in $("$prefix/bin/quensel" --help | grep -oE '^ +(-[a-z], )?--[a-z-]+' |
                grep -oE -- '--[a-z-]+'); do
    check "grep -qF -- '${option//-/\\-}' '$man'" "the manual page describes $option"
done

# ---- Licence ----
check "head -3 '$prefix/share/doc/quensel/LICENSE' | grep -q 'GNU GENERAL PUBLIC LICENSE'" "GPL"
check "head -3 '$prefix/share/doc/quensel/LICENSE' | grep -q 'Version 3'" "GPL version 3"

exit $fail
