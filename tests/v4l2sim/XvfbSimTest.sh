#!/usr/bin/env bash
# The real program, end to end, on a simulated V4L2 camera under a virtual X server:
# "Settings.txt" names the camera, which the device monitor lists by its card name;
# the program starts it at load and the preview shows its colour bars the right way up,
# not mirrored and not colour-swapped. The screenshot is kept for a person to look at.
#
#   XvfbSimTest.sh RUN_WITH_SIM LIBV4L2SIM.so QUENSEL_BINARY SCREENSHOT_DIR
set -euo pipefail

readonly wait_seconds=60

if [[ "${1:-}" != "--inside" ]]; then
    run=$(readlink -f "$1")
    lib=$(readlink -f "$2")
    quensel=$(readlink -f "$3")
    outdir=$4
    mkdir -p "$outdir"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cd "$work"
    # Nothing remembered of any camera but what the run itself remembers.
    export XDG_CONFIG_HOME="$work/config"
    cat > sim.conf <<CONF
device=/dev/video42
card=Xvfb Sim Cam
format=MJPG 640x480@30
format=YUYV 640x480@30
CONF
    printf '#FALSE#\r\n0\r\n"Xvfb Sim Cam"\r\n' > Settings.txt
    unset QT_QPA_PLATFORM
    export V4L2SIM_CONFIG="$work/sim.conf"
    QUENSEL="$quensel" OUTDIR="$(readlink -f "$outdir")" \
        "$run" "$lib" xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash "$0" --inside
    exit $?
fi

if [[ -z "${V4L2SIM_ACTIVE:-}" ]]; then
    echo "no mount namespace for the simulated camera here: skipped"
    exit 77
fi

"$QUENSEL" > quensel.log 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

# The bounding box of the pixels of one colour: "w h x y", or nothing.
box() {
    convert shot.png -fuzz 15% -fill black +opaque "$1" -fill white -opaque "$1" \
        -format '%@' info: | sed -nE 's/^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$/\1 \2 \3 \4/p'
}
pixel() {
    convert shot.png -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:
}

yellow="" blue=""
deadline=$((SECONDS + wait_seconds))
while (( SECONDS < deadline )); do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "quensel ended early:"; cat quensel.log
        exit 1
    fi
    if import -window root shot.png 2>/dev/null; then
        yellow=$(box "rgb(255,255,0)")
        blue=$(box "rgb(0,0,255)")
        if [[ -n "$yellow" && -n "$blue" ]]; then
            read -r yw yh yx yy <<< "$yellow"
            (( yw > 10 && yh > 50 )) && break
        fi
    fi
    sleep 0.5
done

cp shot.png "$OUTDIR/quensel-v4l2sim.png" 2>/dev/null || true
echo "screenshot: $OUTDIR/quensel-v4l2sim.png"
if [[ -z "$yellow" || -z "$blue" ]]; then
    echo "the preview never showed the simulated camera's colour bars"; cat quensel.log
    exit 1
fi
read -r yw yh yx yy <<< "$yellow"
read -r bw bh bx by <<< "$blue"
echo "yellow bar ${yw}x${yh} at ${yx},${yy}; blue bar ${bw}x${bh} at ${bx},${by}"

fail=0
check() { if ! eval "$1"; then echo "FAILED: $2 ($1)"; fail=1; fi; }
# The bars run white, yellow, cyan, green, magenta, red, blue, black from the left.
check "(( bx > yx + 3 * yw ))" "blue lies right of yellow (not mirrored)"
check "(( by == yy && bh == yh ))" "the bars share their top and height"
# Three quarters of the picture's height are bars (a 4:3 picture eight bars wide).
check "(( yh * 2 >= yw * 9 - 12 && yh * 2 <= yw * 9 + 12 ))" \
    "the bars are three quarters of a 4:3 picture high"
# Under the bars: black on the left half, white on the right (right way up).
below=$((yy + yh + 4))
check "[[ \"\$(pixel $((yx + yw / 2)) $below)\" =~ ^([0-9]|[1-4][0-9]),([0-9]|[1-4][0-9]),([0-9]|[1-4][0-9])$ ]]" \
    "black under the yellow bar (left half of the bottom quarter)"
check "[[ \"\$(pixel $((bx + bw / 2)) $below)\" =~ ^2[1-5][0-9],2[1-5][0-9],2[1-5][0-9]$ ]]" \
    "white under the blue bar (right half of the bottom quarter)"
check "grep -q 'Xvfb Sim Cam' Settings.txt" "Settings.txt still names the camera"
exit $fail
