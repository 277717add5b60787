#!/usr/bin/env bash
# The live preview as whole processes under Xvfb: build/quensel showing a built-in test
# camera in its main window, against gst-launch-1.0 doing the same work (the same source,
# scaled to the size inside the video window's border, converted for the X server, shown
# by ximagesink). For each case both run at the same time, each on a virtual X server of
# its own (swapped from round to round), and are measured over the same SECONDS after a
# WARMUP: whatever the machine does meanwhile weighs on both alike. The figure is the CPU
# time (all threads, also those that ended, from each process's CPU-time clock) as a ratio.
#
# Then the start: the time from starting the process to the first picture on the screen,
# for Quensel against gst-launch-1.0's start plus a bare Qt window's start (both printed).
#
# Usage: bench/preview_process.sh [BUILD_DIR]
#   SECONDS_PER_CASE=20 WARMUP=3 ROUNDS=3 STARTS=3 bench/preview_process.sh build
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/process_cpu.sh"

build=${1:-build}
seconds=${SECONDS_PER_CASE:-20}
warmup=${WARMUP:-3}
rounds=${ROUNDS:-3}
starts=${STARTS:-3}
quensel=$(realpath "$build/quensel")
windowStart=$(realpath "$build/bench/window_start")
window_width=322 # the video window's width in the main window; the height follows the aspect

for tool in Xvfb gst-launch-1.0; do
    command -v "$tool" >/dev/null || { echo "preview_process: $tool is missing" >&2; exit 1; }
done
[ -x "$quensel" ] || { echo "preview_process: no $quensel" >&2; exit 1; }

make_work
# The cameras as asked for, whatever the user's window remembers of them.
export XDG_CONFIG_HOME="$work/config"

start_xvfb preview_process display_a 1280x1024 servers
start_xvfb preview_process display_b 1280x1024 servers
export DISPLAY=$display_a
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb

now_ms() { date +%s%3N; }

# Quensel starts the camera that "Settings.txt" in its folder names as running.
camera_spec() { # width height format
    echo "name=Bench,size=${1}x${2},format=$3,pattern=smpte"
}
printf '#FALSE#\r\n0\r\n"Bench"\r\n' >"$work/Settings.txt"

gst_pipeline() { # width height format sink...
    local w=$1 h=$2 format=$3
    shift 3
    echo "$(camera_source "$w" "$h" "$format") ! $(preview_branch "$w" "$h") ! $*"
}

# Runs Quensel on display $1 and gst-launch-1.0 (pipeline $3) on display $2 at the same
# time; after the warm-up prints the CPU seconds of each over the same measured time.
measure_pair() { # quensel-display gst-display camera-spec pipeline
    local qpid gpid
    start_on qpid "$1" "$quensel" "--test-camera=$3"
    # shellcheck disable=SC2086
    start_on gpid "$2" gst-launch-1.0 -q $4
    cpu_pair preview_process "$qpid" "$gpid" "$work"/run*.log
    children=()
}

echo "Live preview, whole processes under Xvfb: CPU seconds over ${seconds} s (after ${warmup} s)"
echo "(medians of $rounds rounds, both at once; the ratio is the median of the per-round ratios)"
printf '%-16s %10s %12s %8s  %s\n' camera quensel gst-launch ratio "(each round)"
cases=("640 480 yuy2" "1280 720 yuy2" "1920 1080 yuy2" "1280 720 mjpeg")
for c in "${cases[@]}"; do
    read -r w h format <<<"$c"
    ratios=() qs=() gs=()
    for ((round = 0; round < rounds; round++)); do
        pipeline=$(gst_pipeline "$w" "$h" "$format" ximagesink sync=false)
        spec=$(camera_spec "$w" "$h" "$format")
        if ((round % 2 == 0)); then
            read -r q g < <(measure_pair "$display_a" "$display_b" "$spec" "$pipeline")
        else
            read -r q g < <(measure_pair "$display_b" "$display_a" "$spec" "$pipeline")
        fi
        ratios+=("$(ratio "$q" "$g")")
        qs+=("$q") gs+=("$g")
    done
    printf '%-16s %10s %12s %8s  %s\n' "${w}x${h} ${format^^}" \
        "$(printf '%s\n' "${qs[@]}" | median)" "$(printf '%s\n' "${gs[@]}" | median)" \
        "$(printf '%s\n' "${ratios[@]}" | median)" "${ratios[*]}"
done
echo "goal: ratio at most 1.10 at every size"

# ---- Start: from starting the process to the first picture shown ----

# Starts the command with its output in a file and waits until a line matches; prints
# the milliseconds it took (or "-" after 30 s).
time_to_line() { # pattern command...
    local pattern=$1
    shift
    local log="$work/start.log"
    : >"$log"
    local t0
    t0=$(now_ms)
    (cd "$work" && exec "$@") >"$log" 2>&1 &
    local child=$!
    children=("$child")
    local t1=
    while (($(now_ms) - t0 < 30000)); do
        if grep -q -- "$pattern" "$log"; then
            t1=$(now_ms)
            break
        fi
        kill -0 "$child" 2>/dev/null || break
        sleep 0.01
    done
    kill "$child" 2>/dev/null
    wait "$child" 2>/dev/null || true
    children=()
    if [ -n "$t1" ]; then echo $((t1 - t0)); else echo -; fi
}

echo
echo "First picture after start, 1280x720 YUY2 (median of $starts starts, ms)"
qs=() gs=() ws=()
for ((i = 0; i < starts; i++)); do
    # gst-launch: identity tells of the first buffer on its way into the sink.
    pipeline=$(gst_pipeline 1280 720 yuy2 identity silent=false ! ximagesink sync=false)
    # shellcheck disable=SC2086
    gs+=("$(time_to_line 'chain' gst-launch-1.0 -v $pipeline)")
    ws+=("$(time_to_line 'window shown' "$windowStart")")
    qs+=("$(time_to_line 'first frame shown' env QT_LOGGING_RULES='quensel.video.info=true' \
        "$quensel" "--test-camera=$(camera_spec 1280 720 yuy2)")")
done
g=$(printf '%s\n' "${gs[@]}" | median)
w=$(printf '%s\n' "${ws[@]}" | median)
q=$(printf '%s\n' "${qs[@]}" | median)
printf '  gst-launch-1.0 first frame: %s ms\n' "$g"
printf '  bare Qt window shown:       %s ms\n' "$w"
printf '  quensel first frame:        %s ms\n' "$q"
awk -v q="$q" -v g="$g" -v w="$w" \
    'BEGIN { if (g + w > 0) printf "  ratio quensel / (gst-launch + Qt): %.3f (goal < 1.5)\n", q / (g + w) }'
