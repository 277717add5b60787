#!/usr/bin/env bash
# `make start` (what `make run` does once the program is built) in a fresh run folder on
# a virtual X server: with no input at all, the test camera's colour bars must show in
# the preview. The screenshot is kept for a person to look at. A run folder whose
# Settings.txt exists already keeps it as it is.
#
#   MakeRunScreenshotTest.sh SOURCE_DIR BUILD_DIR SCREENSHOT_DIR
set -euo pipefail

readonly wait_seconds=60
# Three of the colour bars, colours nothing else on screen has.
readonly bars=("rgb(255,255,0)" "rgb(0,255,255)" "rgb(255,0,255)")

if [[ "${1:-}" != "--inside" ]]; then
    src=$(readlink -f "$1")
    build=$(readlink -f "$2")
    outdir=$3
    mkdir -p "$outdir"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # Nothing remembered of any camera but what the run itself remembers.
    export XDG_CONFIG_HOME="$work/config"

    # A folder that has its Settings.txt already: it is not overwritten. (The bad option
    # ends the program before it needs a display.)
    mkdir "$work/kept"
    printf '#TRUE#\r\n-1\r\n"Mine"\r\n' > "$work/kept/Settings.txt"
    make -s -C "$src" start BUILD="$build" RUN_DIR="$work/kept" \
        RUN_ARGS=--test-camera=size=huge > /dev/null 2>&1 || true
    if [[ "$(od -An -c "$work/kept/Settings.txt")" != "$(printf '#TRUE#\r\n-1\r\n"Mine"\r\n' | od -An -c)" ]]; then
        echo "FAILED: an existing Settings.txt was changed"; exit 1
    fi

    unset QT_QPA_PLATFORM
    SRC="$src" BUILD="$build" RUN="$work/run" OUTDIR="$(readlink -f "$outdir")" \
        xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash "$0" --inside
    status=$?
    expected=$(printf '#FALSE#\r\n0\r\n"Test Camera"\r\n' | od -An -c)
    if [[ "$(od -An -c "$work/run/Settings.txt")" != "$expected" ]]; then
        echo "FAILED: the run folder's Settings.txt does not name the test camera as running"
        od -c "$work/run/Settings.txt"
        exit 1
    fi
    exit $status
fi

# ---- Inside the virtual display ----
# Its own process group, so the program that make starts goes with it.
setsid make -s -C "$SRC" start BUILD="$BUILD" RUN_DIR="$RUN" > "$OUTDIR/make-run.log" 2>&1 &
pid=$!
trap 'kill -- -"$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

found=""
deadline=$((SECONDS + wait_seconds))
while (( SECONDS < deadline )); do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "make start ended early:"; cat "$OUTDIR/make-run.log"
        exit 1
    fi
    if info=$(xwininfo -name Quensel 2>/dev/null) && import -window root "$RUN.png" 2>/dev/null; then
        wx=$(awk '/Absolute upper-left X/ {print $4}' <<< "$info")
        wy=$(awk '/Absolute upper-left Y/ {print $4}' <<< "$info")
        ww=$(awk '/Width:/ {print $2}' <<< "$info")
        wh=$(awk '/Height:/ {print $2}' <<< "$info")
        # The preview is the window's left half.
        all=1
        for colour in "${bars[@]}"; do
            count=$(convert "$RUN.png" -crop "$((ww / 2))x${wh}+${wx}+${wy}" +repage \
                -fuzz 10% -fill black +opaque "$colour" -fill white -opaque "$colour" \
                -format '%[fx:int(mean*w*h+0.5)]' info:)
            (( count >= 1000 )) || all=0
        done
        if (( all )); then
            found=1
            break
        fi
    fi
    sleep 0.5
done

cp "$RUN.png" "$OUTDIR/quensel-make-run.png" 2>/dev/null || true
echo "screenshot: $OUTDIR/quensel-make-run.png"
if [[ -z "$found" ]]; then
    echo "the preview never showed the test camera's colour bars"; cat "$OUTDIR/make-run.log"
    exit 1
fi
echo "the test camera's colour bars show in the preview"
