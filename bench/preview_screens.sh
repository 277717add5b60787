#!/usr/bin/env bash
# The live preview as whole processes on other screens than a 96 dpi X server:
#   - natively on Wayland (a headless Weston), against gst-launch-1.0 doing the same work
#     (the same source, scaled to the size inside the video window's border, converted to
#     BGRx, shown by waylandsink);
#   - on an X server at device pixel ratio 2 (QT_SCALE_FACTOR=2), against gst-launch-1.0
#     scaling to the same size in device pixels and showing it with ximagesink.
# For each case both run at the same time, each on a server of its own (swapped from
# round to round), and are measured over the same SECONDS after a WARMUP: whatever the
# machine does meanwhile weighs on both alike. The figure is the CPU time of the process
# (all threads, also those that ended, from each process's CPU-time clock) as a ratio;
# the servers' own time is left out for both.
#
# CORES (default 0,1) pins both measured processes to the same cores (taskset), so that
# a ratio compares the two on the same cores whatever the machine runs elsewhere; CORES=
# leaves them free.
#
# Usage: bench/preview_screens.sh [BUILD_DIR]
#   SECONDS_PER_CASE=10 WARMUP=3 ROUNDS=3 CORES=0,1 bench/preview_screens.sh build
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/process_cpu.sh"

build=${1:-build}
seconds=${SECONDS_PER_CASE:-10}
warmup=${WARMUP:-3}
rounds=${ROUNDS:-3}
cores=${CORES-0,1}
quensel=$(realpath "$build/quensel")
window_width=322 # the video window's width in logical pixels; the height follows the aspect

for tool in Xvfb weston gst-launch-1.0 taskset; do
    command -v "$tool" >/dev/null || { echo "preview_screens: $tool is missing" >&2; exit 1; }
done
gst-inspect-1.0 waylandsink >/dev/null 2>&1 ||
    { echo "preview_screens: waylandsink is missing (gstreamer1.0-plugins-bad)" >&2; exit 1; }
[ -x "$quensel" ] || { echo "preview_screens: no $quensel" >&2; exit 1; }
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")

work=$(mktemp -d)
export XDG_CONFIG_HOME="$work/config"
servers=()
children=()
cleanup() {
    local pid
    for pid in "${children[@]}" "${servers[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM QT_SCALE_FACTOR WAYLAND_DISPLAY

# Two X servers and two Weston compositors; each platform's pair takes turns.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
start_weston() { # variable
    local socket="bench-$1"
    weston --backend=headless-backend.so --use-pixman --socket="$socket" \
        --width=1600 --height=1200 >"$work/$socket.log" 2>&1 &
    servers+=("$!")
    for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/$socket" ] && break; sleep 0.1; done
    [ -S "$XDG_RUNTIME_DIR/$socket" ] || { echo "preview_screens: weston did not start" >&2; exit 1; }
    printf -v "$1" '%s' "$socket"
}
start_xvfb preview_screens x_a 1600x1200 servers
start_xvfb preview_screens x_b 1600x1200 servers
start_weston wl_a
start_weston wl_b

printf '#FALSE#\r\n0\r\n"Bench"\r\n' >"$work/Settings.txt"
camera_spec() { # width height format
    echo "name=Bench,size=${1}x${2},format=$3,pattern=smpte"
}

gst_pipeline() { # width height format ratio sink...
    local w=$1 h=$2 format=$3 ratio=$4
    shift 4
    # The size inside the border in device pixels, rounded as Qt rounds.
    local inner_w inner_h
    inner_w=$(awk -v r="$ratio" -v a=$((window_width - 2)) 'BEGIN { printf "%d", a * r + 0.5 }')
    inner_h=$(awk -v r="$ratio" -v a=$(((window_width * h + w / 2) / w - 2)) \
        'BEGIN { printf "%d", a * r + 0.5 }')
    local source="videotestsrc is-live=true pattern=smpte"
    local scaled="videoscale ! videoconvert ! video/x-raw,format=BGRx,width=$inner_w,height=$inner_h"
    if [ "$format" = mjpeg ]; then
        echo "$source ! video/x-raw,format=I420,width=$w,height=$h,framerate=30/1 ! jpegenc ! jpegdec" \
            "! $scaled ! $*"
    else
        echo "$source ! video/x-raw,format=YUY2,width=$w,height=$h,framerate=30/1 ! $scaled ! $*"
    fi
}

# Starts a command in the background with the environment of screen $2 ("x:DISPLAY" or
# "wl:SOCKET"); sets the variable named $1 to its process id.
start_on() { # variable screen command...
    local variable=$1 screen=$2
    shift 2
    local env=()
    case $screen in
    x:*) env=(DISPLAY="${screen#x:}" QT_QPA_PLATFORM=xcb) ;;
    wl:*) env=(WAYLAND_DISPLAY="${screen#wl:}" QT_QPA_PLATFORM=wayland) ;;
    esac
    (cd "$work" && exec env "${env[@]}" "$@") >"$work/run.${screen//[:\/]/_}.log" 2>&1 &
    children+=("$!")
    printf -v "$variable" '%s' "$!"
}

# Quensel (with the extra environment $3) on screen $1 and the pipeline $5 on screen $2
# at the same time; prints the CPU seconds of each over the same measured time.
measure_pair() { # quensel-screen gst-screen quensel-env camera-spec pipeline
    local qpid gpid
    # shellcheck disable=SC2086
    start_on qpid "$1" env $3 "${pin[@]}" "$quensel" "--test-camera=$4"
    # shellcheck disable=SC2086
    start_on gpid "$2" "${pin[@]}" gst-launch-1.0 -q $5
    cpu_pair preview_screens "$qpid" "$gpid" "$work"/run.*.log
    children=()
}

echo "Live preview, whole processes: CPU seconds over ${seconds} s (after ${warmup} s)"
echo "(medians of $rounds rounds, both at once${cores:+ on cores $cores}; the ratio is the median of the per-round ratios)"
printf '%-26s %10s %12s %8s  %s\n' case quensel gst-launch ratio "(each round)"
# screen  ratio  camera
cases=(
    "wayland 1 1280 720 yuy2"
    "wayland 1 1280 720 mjpeg"
    "x11     2 1280 720 yuy2"
    "x11     2 1280 720 mjpeg"
)
for c in "${cases[@]}"; do
    read -r screen ratio w h format <<<"$c"
    if [ "$screen" = wayland ]; then
        a="wl:$wl_a" b="wl:$wl_b" sink="waylandsink sync=false" qenv=
    else
        a="x:$x_a" b="x:$x_b" sink="ximagesink sync=false" qenv="QT_SCALE_FACTOR=$ratio"
    fi
    pipeline=$(gst_pipeline "$w" "$h" "$format" "$ratio" "$sink")
    spec=$(camera_spec "$w" "$h" "$format")
    ratios=() qs=() gs=()
    for ((round = 0; round < rounds; round++)); do
        if ((round % 2 == 0)); then
            read -r q g < <(measure_pair "$a" "$b" "$qenv" "$spec" "$pipeline")
        else
            read -r q g < <(measure_pair "$b" "$a" "$qenv" "$spec" "$pipeline")
        fi
        ratios+=("$(ratio "$q" "$g")")
        qs+=("$q") gs+=("$g")
    done
    printf '%-26s %10s %12s %8s  %s\n' "$screen x$ratio ${w}x${h} ${format^^}" \
        "$(printf '%s\n' "${qs[@]}" | median)" "$(printf '%s\n' "${gs[@]}" | median)" \
        "$(printf '%s\n' "${ratios[@]}" | median)" "${ratios[*]}"
done
echo "goal: ratio at most 1.10 in every case"
