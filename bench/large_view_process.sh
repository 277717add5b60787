#!/usr/bin/env bash
# The large view as whole processes under Xvfb: build/quensel showing a 1280x720 YUY2
# built-in test camera in its large view, sized 1280x720 (with the main window's preview
# going on as it does for a user), against gst-launch-1.0 doing the large view's work
# (the same source scaled to 1280x720, converted for the X server, shown by ximagesink).
# Both run at the same time, each on a virtual X server of its own (swapped from round
# to round), and are measured over the same SECONDS after a WARMUP. The figure is the
# CPU time (all threads, also those that ended, from each process's CPU-time clock) as a
# ratio.
#
# CORES (default 0,1) pins both measured processes to the same cores (taskset), so that a
# ratio compares the two on the same cores whatever the machine runs elsewhere; CORES=
# leaves them free.
#
# Usage: bench/large_view_process.sh [BUILD_DIR]
#   SECONDS_PER_CASE=20 WARMUP=3 ROUNDS=5 CORES=0,1 bench/large_view_process.sh build
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/process_cpu.sh"

build=${1:-build}
seconds=${SECONDS_PER_CASE:-20}
warmup=${WARMUP:-3}
rounds=${ROUNDS:-5}
cores=${CORES-0,1}
quensel=$(realpath "$build/quensel")
readonly width=1280 height=720

for tool in Xvfb gst-launch-1.0 xdotool taskset; do
    command -v "$tool" >/dev/null || { echo "large_view_process: $tool is missing" >&2; exit 1; }
done
[ -x "$quensel" ] || { echo "large_view_process: no $quensel" >&2; exit 1; }
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")

make_work
export XDG_CONFIG_HOME="$work/config"

# Displays of our own, large enough for a 1280x720 window beside the main window.
start_xvfb large_view_process display_a 1920x1080 servers
start_xvfb large_view_process display_b 1920x1080 servers
export QT_QPA_PLATFORM=xcb

printf '#FALSE#\r\n0\r\n"Bench"\r\n' >"$work/Settings.txt"
spec="name=Bench,size=${width}x${height},format=yuy2,pattern=smpte"
pipeline="videotestsrc is-live=true pattern=smpte ! video/x-raw,format=YUY2,width=$width,height=$height,framerate=30/1 ! videoscale ! videoconvert ! video/x-raw,width=$width,height=$height ! ximagesink sync=false"

# Starts Quensel on display $1, opens its large view with F11 and makes it 1280x720.
start_quensel() { # variable display
    local pid main large
    start_on pid "$2" "${pin[@]}" "$quensel" "--test-camera=$spec"
    main=$(wait_output "$2" "xdotool search --name '^Quensel\$' | head -1" large_view_process)
    DISPLAY=$2 xdotool windowfocus --sync "$main" key F11
    large=$(wait_output "$2" "xdotool search --name '^Quensel - Large view\$' | head -1" \
        large_view_process)
    DISPLAY=$2 xdotool windowsize --sync "$large" "$width" "$height"
    printf -v "$1" '%s' "$pid"
}

measure_pair() { # quensel-display gst-display
    local qpid gpid
    start_quensel qpid "$1"
    # shellcheck disable=SC2086
    start_on gpid "$2" "${pin[@]}" gst-launch-1.0 -q $pipeline
    cpu_pair large_view_process "$qpid" "$gpid" "$work"/run*.log
    children=()
}

echo "Large view ${width}x${height} YUY2 on a ${width}x${height} window, whole processes under Xvfb:"
echo "CPU seconds over ${seconds} s (after ${warmup} s), medians of $rounds rounds, both at once"
printf '%-22s %10s %12s %8s  %s\n' case quensel gst-launch ratio "(each round)"
for name in "large view"; do
    ratios=() qs=() gs=()
    for ((round = 0; round < rounds; round++)); do
        if ((round % 2 == 0)); then
            read -r q g < <(measure_pair "$display_a" "$display_b")
        else
            read -r q g < <(measure_pair "$display_b" "$display_a")
        fi
        ratios+=("$(ratio "$q" "$g")")
        qs+=("$q") gs+=("$g")
    done
    printf '%-22s %10s %12s %8s  %s\n' "$name" \
        "$(printf '%s\n' "${qs[@]}" | median)" "$(printf '%s\n' "${gs[@]}" | median)" \
        "$(printf '%s\n' "${ratios[@]}" | median)" "${ratios[*]}"
done
echo "goal: ratio at most 1.10"
