#!/usr/bin/env bash
# Starts the real program under a virtual X server with a test camera named in a
# Settings.txt, waits (bounded) until the preview shows the camera's picture, takes a
# screenshot and checks the preview's pixels. The screenshot is kept for a person to
# look at.
#
#   XvfbScreenshotTest.sh QUENSEL_BINARY SCREENSHOT_DIR
set -euo pipefail

# The test camera shows a plain green picture, a colour nothing else on screen has.
readonly camera="XvfbCam"
readonly green="rgb(0,255,0)"
readonly wait_seconds=60

if [[ "${1:-}" != "--inside" ]]; then
    quensel=$(readlink -f "$1")
    outdir=$2
    mkdir -p "$outdir"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cd "$work"
    # Nothing remembered of any camera but what the run itself remembers.
    export XDG_CONFIG_HOME="$work/config"
    printf '#FALSE#\r\n0\r\n"%s"\r\n' "$camera" > Settings.txt
    # The program runs on the X server, not on the offscreen platform the unit tests use.
    unset QT_QPA_PLATFORM
    QUENSEL="$quensel" OUTDIR="$(readlink -f "$outdir")" \
        xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash "$0" --inside
    exit $?
fi

# ---- Inside the virtual display, in the temporary current directory ----
before=$(od -An -c Settings.txt)
"$QUENSEL" --test-camera="name=$camera,pattern=green" > quensel.log 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

found=""
deadline=$((SECONDS + wait_seconds))
while (( SECONDS < deadline )); do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "quensel ended early:"; cat quensel.log
        exit 1
    fi
    if import -window root shot.png 2>/dev/null; then
        # The green pixels: their bounding box and how many there are.
        read -r box count < <(convert shot.png -fuzz 12% -fill black +opaque "$green" \
            -fill white -opaque "$green" -format '%@ %[fx:int(mean*w*h+0.5)]\n' info:)
        if [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]; then
            w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
            if (( w > 100 && h > 50 && count * 100 >= w * h * 97 )); then
                found="$w $h $x $y"
                break
            fi
        fi
    fi
    sleep 0.5
done

cp shot.png "$OUTDIR/quensel-xvfb.png" 2>/dev/null || true
echo "screenshot: $OUTDIR/quensel-xvfb.png"
if [[ -z "$found" ]]; then
    echo "the preview never showed the test camera's picture"; cat quensel.log
    exit 1
fi
read -r w h x y <<< "$found"
echo "preview picture: ${w}x${h} at ${x},${y}"

# The window "Quensel", where the picture must lie in the preview's place.
info=$(xwininfo -name Quensel)
win_x=$(awk '/Absolute upper-left X/ {print $4}' <<< "$info")
win_y=$(awk '/Absolute upper-left Y/ {print $4}' <<< "$info")
win_w=$(awk '/Width:/ {print $2}' <<< "$info")
echo "window: ${win_w} wide at ${win_x},${win_y}"

fail=0
check() { if ! eval "$1"; then echo "FAILED: $2 ($1)"; fail=1; fi; }
# 4830 twips wide at 96 DPI: 322 pixels, the video inside the control's border.
check "(( w >= 316 && w <= 322 ))" "the picture fills the preview's width"
# The test camera is 640x480: the picture keeps its 4:3 shape.
check "(( h * 4 >= w * 3 - 8 && h * 4 <= w * 3 + 8 ))" "the picture is 4:3"
# The preview starts 90 twips (6 pixels) from the client area's left edge.
check "(( x - win_x >= 5 && x - win_x <= 8 ))" "the picture is in the preview's place"
check "(( y > win_y && x + w < win_x + win_w / 2 ))" "the picture is in the window's left half"
# Starting the camera of the file does not rewrite the file.
check "[[ \"\$(od -An -c Settings.txt)\" == \"\$before\" ]]" "Settings.txt unchanged"
exit $fail
