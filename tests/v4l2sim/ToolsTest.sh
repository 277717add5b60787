#!/usr/bin/env bash
# The simulated camera, checked by tools written by others: v4l2-compliance runs its
# format, control, event and mmap streaming tests on it without a failure, and v4l2-ctl
# lists the configured formats, frame sizes, rates and controls.
#
#   ToolsTest.sh RUN_WITH_SIM LIBV4L2SIM.so
set -euo pipefail

if [[ "${1:-}" != "--inside" ]]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cat > "$work/sim.conf" <<CONF
device=/dev/video41
card=Tools Cam
bus=usb-0000:00:14.0-7
format=YUYV 640x480@30,15 320x240@30
format=MJPG 1280x720@30,25 640x480@30
CONF
    export V4L2SIM_CONFIG="$work/sim.conf"
    "$1" "$2" bash "$0" --inside
    exit $?
fi

if [[ -z "${V4L2SIM_ACTIVE:-}" ]]; then
    echo "no mount namespace for the simulated camera here: skipped"
    exit 77
fi

fail=0
check() { if ! grep -q -- "$2" <<< "$1"; then echo "FAILED: $3 (no \"$2\")"; fail=1; fi; }

formats=$(v4l2-ctl -d /dev/video41 --list-formats-ext)
echo "$formats"
check "$formats" "'YUYV' (YUYV 4:2:2)" "YUYV listed"
check "$formats" "'MJPG' (Motion-JPEG, compressed)" "MJPG listed"
check "$formats" "Size: Discrete 320x240" "the small YUYV size"
check "$formats" "Interval: Discrete 0.040s (25.000 fps)" "the 25 fps MJPG rate"

controls=$(v4l2-ctl -d /dev/video41 --list-ctrls-menus)
echo "$controls"
check "$controls" "brightness 0x00980900 (int)    : min=-64 max=64 step=1 default=0" "integer control"
check "$controls" "white_balance_automatic 0x0098090c (bool)" "boolean control"
check "$controls" "2: 60 Hz" "menu items"
check "$controls" "pan_reset 0x009a0904 (button)" "button control"
check "$controls" "white_balance_temperature .*flags=inactive" "the manual partner inactive"

# Each process has its own simulated device, so the change and the listing go in one run.
check "$(v4l2-ctl -d /dev/video41 --set-ctrl white_balance_automatic=0 --list-ctrls)" \
    "white_balance_temperature .*value=4600$" "the manual partner active once automatic is off"

report=$(v4l2-compliance -d /dev/video41 -s 10 2>&1) || true
echo "$report" | grep -E "test |fail|warn|Total"
check "$report" "Total for uvcvideo device /dev/video41: .*, Failed: 0" "v4l2-compliance without failures"
check "$report" "test MMAP (select): OK" "mmap streaming with select"
check "$report" "test VIDIOC_(UN)SUBSCRIBE_EVENT/DQEVENT: OK" "control events"
exit $fail
