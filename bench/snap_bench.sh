#!/usr/bin/env bash
# `quensel --snap` against gst-launch-1.0 for one 1280x720 picture: the same live test
# source (videotestsrc, YUY2 1280x720 at 30 fps), the first frame, JPEG quality 70, written
# to a file in the same directory. Prints wall time and CPU time (user + system) of each
# as the median over the rounds, and their ratios (quensel / gst-launch; goal <= 1.3).
# `quensel --version` is timed too: what the program costs before it does anything.
# Then --average 8 against --skip 7 at 1920x1080 YUY2 30 fps: both take 8 frames, one
# adds them all up and converts their mean, the other converts the last (goal <= 1.5).
#
#   bench/snap_bench.sh [path/to/quensel]      ROUNDS=15 by default
set -euo pipefail

quensel=${1:-build/quensel}
rounds=${ROUNDS:-15}
command -v gst-launch-1.0 >/dev/null || { echo "snap_bench: gst-launch-1.0 is missing" >&2; exit 1; }
[ -x "$quensel" ] || { echo "snap_bench: no program at $quensel" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/snap_bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
# The camera as asked for, whatever the user's window remembers of it.
export XDG_CONFIG_HOME="$dir/config"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

run_quensel() {
    "$quensel" --test-camera=size=1280x720,format=yuy2,fps=30 --snap "$dir/quensel.jpg" \
        --skip 0 --quality 70
}
run_gst() {
    gst-launch-1.0 -q videotestsrc is-live=true num-buffers=1 \
        ! video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1 \
        ! videoconvert ! jpegenc quality=70 ! filesink location="$dir/gst.jpg"
}

# Quensel's save is durable: the file and then its folder are synced before it ends.
# The same for gst-launch-1.0's file (sync(1) syncs each file or folder named; its own
# start is a millisecond or two), so the wall times compare equal work too.
run_gst_durable() { run_gst && sync "$dir/gst.jpg" "$dir"; }

# The program's start and end alone, for comparison: its libraries (Qt Core, GStreamer,
# libjpeg; the window's are in the window program) are loaded whatever it is asked to do.
run_version() { "$quensel" --version; }

# Prints "wall cpu" in seconds for one run of the function named $1.
measure() {
    local TIMEFORMAT='%3R %3U %3S' line
    line=$({ time "$1" >/dev/null 2>"$dir/stderr"; } 2>&1) || {
        echo "snap_bench: $1 failed:" >&2; cat "$dir/stderr" >&2; exit 1; }
    awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$line"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run_quensel >/dev/null 2>&1 && run_gst >/dev/null 2>&1  # warm the caches
: >"$dir/rounds"
for ((i = 0; i < rounds; i++)); do
    read -r qw qc < <(measure run_quensel)
    read -r gw gc < <(measure run_gst)
    read -r vw vc < <(measure run_version)
    read -r dw dc < <(measure run_gst_durable)
    echo "$qw $qc $gw $gc $vw $vc $dw $dc" >>"$dir/rounds"
done

run_average() {
    "$quensel" --test-camera=size=1920x1080,format=yuy2,fps=30 --snap "$dir/average.jpg" \
        --skip 0 --average 8
}
run_skip() {
    "$quensel" --test-camera=size=1920x1080,format=yuy2,fps=30 --snap "$dir/skip.jpg" --skip 7
}
run_average >/dev/null 2>&1 && run_skip >/dev/null 2>&1
: >"$dir/average"
for ((i = 0; i < rounds; i++)); do
    read -r aw ac < <(measure run_average)
    read -r sw sc < <(measure run_skip)
    echo "$aw $ac $sw $sc" >>"$dir/average"
done

col() { awk -v c="$1" '{ print $c }' "$dir/rounds" | median; }
ratio() { awk -v c="$1" -v d="$2" '$d > 0 { print $c / $d }' "$dir/rounds" | median; }
echo "snap_bench: one 1280x720 JPEG at quality 70, median of $rounds rounds"
printf '  quensel --snap   wall %6.3f s   cpu %6.3f s\n' "$(col 1)" "$(col 2)"
printf '  gst-launch-1.0   wall %6.3f s   cpu %6.3f s\n' "$(col 3)" "$(col 4)"
printf '  gst-launch-1.0 + sync of file and folder   wall %6.3f s   cpu %6.3f s\n' "$(col 7)" "$(col 8)"
printf '  quensel --version wall %6.3f s   cpu %6.3f s   (start and end only)\n' "$(col 5)" "$(col 6)"
printf '  ratio (quensel / gst-launch, median of per-round ratios): wall %.2f   cpu %.2f   (goal <= 1.3)\n' \
    "$(ratio 1 3)" "$(ratio 2 4)"
printf '  ratio against the durable reference: wall %.2f   cpu %.2f\n' "$(ratio 1 7)" "$(ratio 2 8)"
printf '  start and end alone against gst-launch-1.0 taking the picture: wall %.2f   cpu %.2f\n' \
    "$(ratio 5 3)" "$(ratio 6 4)"
acol() { awk -v c="$1" '{ print $c }' "$dir/average" | median; }
aratio() { awk -v c="$1" -v d="$2" '$d > 0 { print $c / $d }' "$dir/average" | median; }
echo "snap_bench: --average 8 against --skip 7, 1920x1080 YUY2 at 30 fps, median of $rounds rounds"
printf '  --average 8   wall %6.3f s   cpu %6.3f s\n' "$(acol 1)" "$(acol 2)"
printf '  --skip 7      wall %6.3f s   cpu %6.3f s\n' "$(acol 3)" "$(acol 4)"
printf '  ratio (median of per-round ratios): wall %.2f   cpu %.2f   (goal <= 1.5)\n' \
    "$(aratio 1 3)" "$(aratio 2 4)"
