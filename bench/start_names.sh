#!/usr/bin/env bash
# Start-up against the length of the camera list: build/quensel starts with a
# "Settings.txt" of N names (the first one the built-in test camera, running) and is
# measured from its start to its first picture shown, as CPU time of the whole process
# (every thread, also those that ended). Each size is the median of ROUNDS starts; the
# figure is the ratio of the large list's time against the reference list's in the same
# run. A start that grows with the list's length gives about LARGE/REFERENCE (8 for the
# default sizes); one that grows with its square, far more. The time of a one-name list
# is the part that does not depend on the list: the per-name ratio leaves it out and is
# about 1 for a linear start.
#
# Usage: bench/start_names.sh [BUILD_DIR]
#   REFERENCE=25000 LARGE=200000 ROUNDS=3 bench/start_names.sh build
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/process_cpu.sh"

build=${1:-build}
reference=${REFERENCE:-25000}
large=${LARGE:-200000}
rounds=${ROUNDS:-3}
quensel=$(realpath "$build/quensel")
[ -x "$quensel" ] || { echo "start_names: no $quensel" >&2; exit 1; }

work=$(mktemp -d)
export XDG_CONFIG_HOME="$work/config"
child=
cleanup() {
    [ -n "$child" ] && kill "$child" 2>/dev/null && wait "$child" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='quensel.video.info=true'
ticks=$(getconf CLK_TCK)

# A list of $1 names, the test camera first and running.
write_list() {
    awk -v n="$1" 'BEGIN {
        printf "#FALSE#\r\n0\r\n\"Bench\"\r\n"
        for (i = 1; i < n; i++) printf "\"USB Video Device #%d\"\r\n", i
    }' >"$work/Settings.txt"
}

# CPU seconds of process $1 so far, every thread counted, also those that ended
# (/proc/PID/stat: user and system time in clock ticks).
cpu_seconds() {
    awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.3f", ($12 + $13) / t }' /proc/"$1"/stat
}

# Starts Quensel on the list in the folder and prints its CPU seconds up to its first
# picture (or nothing after LIMIT seconds, 300 by default).
start_once() {
    local log="$work/quensel.log"
    : >"$log"
    (cd "$work" && exec "$quensel" --test-camera=name=Bench) >"$log" 2>&1 &
    child=$!
    local deadline=$((SECONDS + ${LIMIT:-300})) seconds=
    while ((SECONDS < deadline)); do
        if grep -q 'first frame shown' "$log"; then
            seconds=$(cpu_seconds "$child")
            break
        fi
        kill -0 "$child" 2>/dev/null || break
        sleep 0.02
    done
    kill "$child" 2>/dev/null
    wait "$child" 2>/dev/null || true
    child=
    [ -n "$seconds" ] || { echo "start_names: no picture; the output:" >&2; cat "$log" >&2; return; }
    echo "$seconds"
}

measure() { # names
    write_list "$1"
    local runs=() i
    for ((i = 0; i < rounds; i++)); do
        runs+=("$(start_once)")
        [ -n "${runs[-1]}" ] || exit 1
    done
    printf '%s\n' "${runs[@]}" | median
}

echo "Start to first picture, CPU seconds (median of $rounds starts), by names in Settings.txt"
base=$(measure 1)
ref=$(measure "$reference")
big=$(measure "$large")
printf '  %7d names: %8.3f s\n' 1 "$base" "$reference" "$ref" "$large" "$big"
awk -v r="$ref" -v b="$big" -v n="$reference" -v m="$large" -v z="$base" 'BEGIN {
    printf "ratio %d names against %d: %.2f (linear about %.0f; the square about %.0f)\n",
        m, n, b / r, m / n, (m / n) ^ 2
    if (r > z)
        printf "per-name ratio, the one-name start left out: %.2f (goal about 1)\n",
            ((b - z) / m) / ((r - z) / n)
}'
