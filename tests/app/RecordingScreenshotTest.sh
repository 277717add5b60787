#!/usr/bin/env bash
# Starts the real program on a virtual X server (with a window manager) with its test camera and test microphone,
# records with Ctrl+R ("Start recording") and checks screenshots of the preview: while
# recording a red dot (with the elapsed time) is in the picture's top left corner, the
# same in the large view; after Ctrl+R again the dot is gone, and the recording is in the
# Videos folder. The screenshots are kept for a person to look at.
#
#   RecordingScreenshotTest.sh QUENSEL_BINARY SCREENSHOT_DIR
set -euo pipefail

source "$(dirname "$0")/ScreenshotRun.sh"
readonly camera="RecCam"

if [[ "${1:-}" != "--inside" ]]; then
    screenshot_outside "$1" "$2" "$camera" "$0"
fi

# ---- Inside the virtual display, in the temporary current directory ----

trap end_started EXIT
start_window_manager

# The smpte bars have no red in their left third, where the dot goes (their red bar, a
# darker red, is further right and outside the colour looked for).
"$QUENSEL" --test-camera="name=$camera,size=640x480,pattern=smpte" --test-microphone \
    > quensel.log 2>&1 &
started $!
wait_for "xdotool search --name '^Quensel\$'"
main=$(xdotool search --name '^Quensel$' | head -1)

# Red pixels in the WxH area at X,Y of a screenshot.
red_pixels() { # file x y w h
    convert "$1" -alpha off -crop "$4x$5+$2+$3" +repage -fuzz 10% \
        -fill 'srgb(1,2,3)' -opaque 'srgb(235,20,20)' -fuzz 0 \
        -fill black +opaque 'srgb(1,2,3)' -fill white -opaque 'srgb(1,2,3)' \
        -format '%[fx:round(mean*w*h)]' info:
}

# The preview's picture (320x240 at this screen's ratio).
wait_for 'shot before.png && [[ -n "$(find_picture before.png)" ]]'
read -r x y < <(find_picture before.png)
corner="$x $y 110 40"
before=$(red_pixels before.png $corner)
check "((before == 0))" "no red in the picture's corner before recording ($before)"

xdotool windowactivate --sync "$main"
xdotool key ctrl+r
wait_for 'shot recording.png && (( $(red_pixels recording.png $corner) > 20 ))' || true
during=$(red_pixels recording.png $corner)
cp recording.png "$OUTDIR/recording-preview.png"
check "((during > 20))" "the red dot is in the picture's corner while recording ($during)"
# The dot is in the corner only: the rest of the picture's left third has no red.
rest=$(red_pixels recording.png "$x" "$((y + 60))" 100 150)
check "((rest == 0))" "no red elsewhere in the picture ($rest)"

# The large view shows it too, in its own picture's corner.
xdotool key F11
wait_for "xdotool search --name '^Quensel - Large view\$'"
large_id=$(xdotool search --name '^Quensel - Large view$' | head -1)
large=0
deadline=$((SECONDS + wait_seconds))
while ((SECONDS < deadline)); do
    import -window "$large_id" large.png 2>/dev/null || { sleep 0.2; continue; }
    read -r lx ly < <(find_picture large.png) || true
    if [[ -n "${lx:-}" ]]; then
        large=$(red_pixels large.png "$lx" "$ly" 200 100)
        ((large > 40)) && break
    fi
    sleep 0.2
done
cp large.png "$OUTDIR/recording-large-view.png"
check "((large > 40))" "the red dot is in the large view's corner while recording ($large)"
xdotool windowactivate --sync "$large_id"
xdotool key Escape
xdotool windowactivate --sync "$main"

xdotool key ctrl+r
wait_for 'shot after.png && (( $(red_pixels after.png $corner) == 0 ))' || true
after=$(red_pixels after.png $corner)
cp after.png "$OUTDIR/recording-stopped.png"
check "((after == 0))" "the red dot is gone after the stop ($after)"

files=$(find "$HOME/Videos" -name 'Quensel *.mp4' -size +1k 2>/dev/null | wc -l)
check "((files == 1))" "one recording in the Videos folder ($files)"
if ((fail)); then cat quensel.log; fi
exit $fail
