#!/usr/bin/env bash
# --list-cameras and --snap on two simulated V4L2 cameras of the same card name, with no
# display: the second in bus order is listed as "Twin Cam (2)", each with its device node;
# the name or the node picks one of them for --snap,
# and the picture has the size asked for. Without --size, --snap starts the camera with
# the format and control values remembered for it.
#
#   CliSimTest.sh RUN_WITH_SIM LIBV4L2SIM.so QUENSEL_BINARY APP_ID
set -euo pipefail
self=$(readlink -f "$0")

if [[ "${1:-}" != "--inside" ]]; then
    run=$(readlink -f "$1")
    lib=$(readlink -f "$2")
    export QUENSEL=$(readlink -f "$3")
    export APP_ID=$4
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cd "$work"
    # What the window remembered: nothing, until the test says otherwise.
    export XDG_CONFIG_HOME="$work/config"
    cat > sim.conf <<CONF
record=$work/asked.txt
device=/dev/video42
card=Twin Cam
bus=usb-0000:00:14.0-10
format=MJPG 1280x720@30
format=YUYV 640x480@30
device=/dev/video43
card=Twin Cam
bus=usb-0000:00:14.0-9
format=YUYV 320x240@15
device=/dev/video45
card=Busy Cam
busy=1
device=/dev/video46
card=Gone Cam
format=YUYV 320x240@30
unplug-after=3
device=/dev/video47
card=Stuck Cam
format=YUYV 320x240@30
stall-after=3
device=/dev/video48
card=Locked Cam
denied=1
device=/dev/video50
card=Dawn Cam
format=YUYV 320x240@5
ramp=4
device=/dev/video51
card=Noisy Cam
format=YUYV 320x240@30
noise=24
device=/dev/video52
card=Clean Cam
format=YUYV 320x240@30
CONF
    unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
    export V4L2SIM_CONFIG="$work/sim.conf"
    "$run" "$lib" bash "$self" --inside
    exit $?
fi

if [[ -z "${V4L2SIM_ACTIVE:-}" ]]; then
    echo "no mount namespace for the simulated cameras here: skipped"
    exit 77
fi

fail() { echo "FAIL: $*"; exit 1; }
tab=$'\t'

list=$("$QUENSEL" --list-cameras)
echo "$list"
# Port 9 comes before port 10 on the bus, whatever the device nodes' numbers.
[[ "$(grep "^Twin Cam" <<<"$list")" == "Twin Cam${tab}/dev/video43"$'\n'"Twin Cam (2)${tab}/dev/video42" ]] ||
    fail "not the two cameras in bus order, the second numbered"

verbose=$("$QUENSEL" --list-cameras --verbose)
echo "$verbose"
# The formats follow their camera's line.
awk -v t="$tab" '$0 == "Twin Cam (2)" t "/dev/video42" { on = 1; next } /^[^\t]/ { on = 0 }
                 on && $0 == t "1280 × 720, 30 fps — MJPEG" { found = 1 } END { exit !found }' \
    <<<"$verbose" || fail "the MJPG format of /dev/video42 is not under it"

"$QUENSEL" --snap big.jpg --camera /dev/video42 --size 1280x720 --skip 2 || fail "snap of /dev/video42"
[[ $(identify -format '%wx%h' big.jpg) == 1280x720 ]] || fail "big.jpg is not 1280x720"
"$QUENSEL" --snap small.jpg --camera "Twin Cam" --skip 2 || fail "snap of Twin Cam"
[[ $(identify -format '%wx%h' small.jpg) == 320x240 ]] || fail "small.jpg is not 320x240"

set +e
"$QUENSEL" --snap none.jpg --camera /dev/video44 2>err.txt
code=$?
set -e
[[ $code -eq 1 ]] || fail "an unknown device node ends with $code, not 1"
grep -q "/dev/video44" err.txt || fail "the message does not name /dev/video44"
[[ ! -e none.jpg ]] || fail "a file was written for a camera that is not there"

# The mean brightness of a picture, 0 to 1.
brightness() { convert "$1" -colorspace Gray -format '%[fx:mean]' info:; }

# A camera whose exposure rises over its first 4 frames (5 fps): without --skip the
# picture is taken once it has settled, within 3 % of the brightness it ends at, and
# sooner than the fixed count would (16 frames) let it be.
: > asked.txt
"$QUENSEL" --snap settled.png --camera "Dawn Cam" 2>err.txt || fail "snap of Dawn Cam: $(<err.txt)"
[[ ! -s err.txt ]] || fail "the settled snap warned: $(<err.txt)"
frames=$(sed -n 's/^STREAMOFF \([0-9]*\) frames$/\1/p' asked.txt | tail -1)
[[ -n "$frames" && $frames -lt 16 ]] || fail "the settled picture took ${frames:-?} frames; asked: $(<asked.txt)"
"$QUENSEL" --snap final.png --camera "Dawn Cam" --skip 8 || fail "snap of Dawn Cam, --skip 8"
"$QUENSEL" --snap first.png --camera "Dawn Cam" --skip 0 || fail "snap of Dawn Cam, --skip 0"
settled=$(brightness settled.png) final=$(brightness final.png) first=$(brightness first.png)
echo "brightness: first $first, settled $settled ($frames frames), final $final"
awk -v s="$settled" -v f="$final" 'BEGIN { d = s - f; if (d < 0) d = -d; exit !(d <= 0.03 * f) }' ||
    fail "the settled picture is not within 3 % of the final brightness"
awk -v a="$first" -v f="$final" 'BEGIN { exit !(a < 0.7 * f) }' ||
    fail "the first frame is not darker: no ramp to settle"

# --average 8 of a noisy camera: the noise against the same picture without noise falls
# (by about the square root of 8 for noise that changes from frame to frame), and the
# mean stays on the picture (a shifted mean would differ at every bar's edge).
"$QUENSEL" --snap clean.png --camera "Clean Cam" --skip 2 || fail "snap of Clean Cam"
"$QUENSEL" --snap one.png --camera "Noisy Cam" --skip 2 || fail "snap of Noisy Cam"
"$QUENSEL" --snap mean.png --camera "Noisy Cam" --skip 2 --average 8 || fail "--average 8"
noise_one=$(compare -metric RMSE one.png clean.png null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true)
noise_mean=$(compare -metric RMSE mean.png clean.png null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true)
echo "noise against the clean picture: one frame $noise_one, mean of 8 $noise_mean"
awk -v o="$noise_one" -v m="$noise_mean" 'BEGIN { exit !(o > 0.02 && m < o / 2) }' ||
    fail "--average 8 did not lower the noise enough"

# A camera that fails says why, in plain words, on one line.
failure() {  # CAMERA EXPECTED-MESSAGE
    set +e
    "$QUENSEL" --snap failed.jpg --camera "$1" --skip 10 --timeout 8 2>err.txt
    local code=$?
    set -e
    [[ $code -eq 1 ]] || fail "$1 ends with $code, not 1"
    [[ "$(<err.txt)" == "$2" ]] || fail "$1: expected '$2', got '$(<err.txt)'"
    [[ ! -e failed.jpg ]] || fail "a file was written for $1"
}
failure "Busy Cam" 'quensel: camera "Busy Cam" failed: The camera is in use by another program.'
failure "Gone Cam" 'quensel: camera "Gone Cam" failed: The camera was disconnected.'
failure "Stuck Cam" 'quensel: camera "Stuck Cam" failed: The camera stopped sending pictures.'
failure /dev/video48 \
    'quensel: camera "/dev/video48" failed: There is no permission to open /dev/video48.'

# A format and a brightness remembered for "Twin Cam (2)": its default would be MJPG
# 1280x720.
mkdir -p "$XDG_CONFIG_HOME/$APP_ID"
cat > "$XDG_CONFIG_HOME/$APP_ID/cameras.json" <<'JSON'
{"cameras": {"Twin Cam (2)": {"format": "YUY2 640x480 30/1", "controls": {"980900": 10}}}}
JSON
: > asked.txt
"$QUENSEL" --snap kept.jpg --camera /dev/video42 --skip 2 || fail "snap with remembered settings"
[[ $(identify -format '%wx%h' kept.jpg) == 640x480 ]] || fail "kept.jpg is not 640x480"
grep -qx "S_CTRL 0x00980900 10" asked.txt ||
    fail "the remembered brightness was not set; asked: $(<asked.txt)"
grep -q "^STREAMON YUYV 640x480" asked.txt ||
    fail "the camera did not stream the remembered format; asked: $(<asked.txt)"
echo "ok"
