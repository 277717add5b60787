#!/usr/bin/env bash
# Starts the real program on a virtual X server (with a window manager) with its test camera
# and "Countdown" remembered at 3 s, presses Ctrl+T ("Take photo") and checks screenshots of
# the preview: the countdown's digit large in the middle of the picture, then, once the photo
# is taken, its file name on a dark plate in the picture's top left corner; the photo is in
# the Pictures folder. Ctrl+T during a second countdown cancels it: the digit goes and no
# other photo comes. The screenshots are kept for a person to look at.
#
#   PhotoScreenshotTest.sh QUENSEL_BINARY SCREENSHOT_DIR APP_ID
set -euo pipefail

source "$(dirname "$0")/ScreenshotRun.sh"
readonly camera="PhotoCam"

if [[ "${1:-}" != "--inside" ]]; then
    prepare_work() {
        export XDG_PICTURES_DIR="$PWD/photos"
        mkdir -p "$XDG_CONFIG_HOME/$APP_ID"
        printf '{"countdown": 3, "burst": 1}\n' > "$XDG_CONFIG_HOME/$APP_ID/capture.json"
    }
    APP_ID=$3 screenshot_outside "$1" "$2" "$camera" "$0"
fi

# ---- Inside the virtual display, in the temporary current directory ----

trap end_started EXIT
start_window_manager
"$QUENSEL" --test-camera="name=$camera,size=640x480,pattern=smpte" > quensel.log 2>&1 &
started $!
wait_for "xdotool search --name '^Quensel\$'"
main=$(xdotool search --name '^Quensel$' | head -1)

# Pixels in the WxH area at X,Y of a screenshot whose channels all lie in LOW..HIGH.
pixels_between() { # file x y w h low high
    convert "$1" -alpha off -crop "$4x$5+$2+$3" +repage \
        -fx "min(r,min(g,b)) >= $6/255 && max(r,max(g,b)) <= $7/255 ? 1 : 0" \
        -format '%[fx:round(mean*w*h)]' info:
}
white_pixels() { pixels_between "$1" "$2" "$3" "$4" "$5" 235 255; }
dark_pixels() { pixels_between "$1" "$2" "$3" "$4" "$5" 40 150; }

# The preview's picture is 320x240: its middle (green, cyan and magenta bars: no white)
# and its top left corner (white and yellow bars: nothing dark).
wait_for 'shot before.png && [[ -n "$(find_picture before.png)" ]]'
read -r x y < <(find_picture before.png)
middle="$((x + 100)) $((y + 60)) 120 120"
corner="$((x + 4)) $((y + 4)) 160 24"
check "(( $(white_pixels before.png $middle) == 0 ))" "no white in the picture's middle at first"
check "(( $(dark_pixels before.png $corner) == 0 ))" "nothing dark in the picture's corner at first"

xdotool windowactivate --sync "$main"
xdotool key ctrl+t
wait_for 'shot countdown.png && (( $(white_pixels countdown.png $middle) > 200 ))' || true
digit=$(white_pixels countdown.png $middle)
cp countdown.png "$OUTDIR/photo-countdown.png"
check "((digit > 200))" "the countdown's digit is large in the picture's middle ($digit)"

wait_for 'ls photos/Quensel\ *.jpg' || true
photos=$(find photos -name 'Quensel *.jpg' -size +1k 2>/dev/null | wc -l)
check "((photos == 1))" "the photo is in the Pictures folder ($photos)"
wait_for 'shot taken.png && (( $(dark_pixels taken.png $corner) > 300 ))' || true
plate=$(dark_pixels taken.png $corner)
cp taken.png "$OUTDIR/photo-taken.png"
check "((plate > 300))" "the photo's name is on a dark plate in the picture's corner ($plate)"
check "(( $(white_pixels taken.png $middle) == 0 ))" "the digit is gone once the photo is taken"

# A second countdown, cancelled at once: its digit goes and no photo comes.
xdotool key ctrl+t
wait_for 'shot again.png && (( $(white_pixels again.png $middle) > 200 ))' || true
xdotool key ctrl+t
wait_for 'shot cancelled.png && (( $(white_pixels cancelled.png $middle) == 0 ))' || true
check "(( $(white_pixels cancelled.png $middle) == 0 ))" "the digit goes when the countdown is cancelled"
# Longer than the countdown: a photo it had not let go of would be there by then.
photo_count() { find photos -name 'Quensel *.jpg' 2>/dev/null | wc -l; }
wait_for '(( $(photo_count) > 1 ))' 4 || true
photos=$(photo_count)
check "((photos == 1))" "no photo after the cancelled countdown ($photos)"

if ((fail)); then cat quensel.log; fi
exit $fail
