# The CPU measuring shared by the whole-process benchmarks (preview_process.sh,
# preview_screens.sh, large_view_process.sh, record_process.sh), and how they start
# their processes; sourced, not run, by a script that has set `build` to the build
# folder. Processes that run at the same time are measured over the same seconds, so
# that whatever else the machine does weighs on all alike.

# Time on a CPU of process $1 in nanoseconds: its CPU-time clock, read by process_cpu_ns
# of the build ($build/bench), which counts every thread the process has had at the
# scheduler's resolution. A sum over the threads alive (/proc/PID/task/*/schedstat) loses
# those that end between two readings, and x264 starts and ends threads for every frame;
# the clock ticks of /proc/PID/stat (10 ms) are too coarse for a preview that uses a few
# hundred milliseconds over a run.
cpu_ns() {
    "$build/bench/process_cpu_ns" "$1" 2>/dev/null || echo 0
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# $1 / $2 with three decimals ("nan" when $2 is 0).
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "nan" }'
}

# Lets the processes $2 (their ids, separated by spaces) warm up for $warmup seconds,
# then sets the variable cpu_seconds to the CPU seconds of each over the next $seconds
# ("a b ...", in their order), and leaves them running. When one of them is not running
# at either end, says so with the output files $3... and fails; $1 names the benchmark.
cpu_measure() { # benchmark "pid..." log...
    local name=$1 pids
    read -r -a pids <<<"$2"
    shift 2
    [ -x "$build/bench/process_cpu_ns" ] || { echo "$name: no $build/bench/process_cpu_ns" >&2; exit 1; }
    sleep "$warmup"
    cpu_alive "$name" "ended early" "${pids[*]}" "$@"
    local pid before=() after=()
    for pid in "${pids[@]}"; do before+=("$(cpu_ns "$pid")"); done
    sleep "$seconds"
    for pid in "${pids[@]}"; do after+=("$(cpu_ns "$pid")"); done
    cpu_alive "$name" "ended while measured" "${pids[*]}" "$@"
    local i
    cpu_seconds=
    for i in "${!pids[@]}"; do
        cpu_seconds+=$(awk -v t="$((after[i] - before[i]))" 'BEGIN { printf "%.3f", t / 1e9 }')
        ((i + 1 < ${#pids[@]})) && cpu_seconds+=" "
    done
    return 0
}

# Fails, with the output files $4..., when one of the processes $3 is not running; $2
# says when.
cpu_alive() { # benchmark when "pid..." log...
    local name=$1 when=$2 pid
    local -a pids
    read -r -a pids <<<"$3"
    shift 3
    for pid in "${pids[@]}"; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "$name: a process $when; the output:" >&2
            cat "$@" >&2
            exit 1
        fi
    done
}

# Lets processes $2 and $3 warm up for $warmup seconds, then prints the CPU seconds of
# each over the next $seconds and ends both. When one of them is not running at either
# end, says so with the output files $4... and fails; $1 names the benchmark.
cpu_pair() { # benchmark pid-a pid-b log...
    local name=$1 a=$2 b=$3
    shift 3
    cpu_measure "$name" "$a $b" "$@"
    kill "$a" "$b" 2>/dev/null || true
    wait "$a" "$b" 2>/dev/null || true
    echo "$cpu_seconds"
}

# Starts a command on X display $2 in the background, in the folder $work, its output in
# $work/runN.log (N the display's number); sets the variable named $1 to its process id
# and adds that to the array children.
start_on() { # variable display command...
    local variable=$1 display=$2
    shift 2
    (cd "$work" && DISPLAY=$display exec "$@") >"$work/run${display#:}.log" 2>&1 &
    children+=("$!")
    printf -v "$variable" '%s' "$!"
}

# Waits up to 20 s until `$2` (run on display $1) prints something; prints that. $3 names
# the benchmark.
wait_output() { # display command benchmark
    local display=$1 command=$2 out=""
    for _ in $(seq 200); do
        out=$(DISPLAY=$display eval "$command" 2>/dev/null || true)
        [ -n "$out" ] && { echo "$out"; return; }
        sleep 0.1
    done
    echo "${3:-benchmark}: timed out waiting for: $command" >&2
    exit 1
}

# The built-in test camera as gst-launch-1.0 pipeline text: videotestsrc (PATTERN, else
# smpte) at WxH, 30 fps, in YUY2; for an MJPEG camera encoded to JPEG and decoded again,
# as the camera and the preview's decompressor do.
camera_source() { # width height format [pattern]
    local source="videotestsrc is-live=true pattern=${4:-smpte}"
    if [ "$3" = mjpeg ]; then
        echo "$source ! video/x-raw,format=I420,width=$1,height=$2,framerate=30/1 ! jpegenc ! jpegdec"
    else
        echo "$source ! video/x-raw,format=YUY2,width=$1,height=$2,framerate=30/1"
    fi
}

# What the preview does to a frame of WxH as pipeline text: scaled to the size inside
# the video window's border (the window $window_width wide, its height by the aspect) and
# converted for the screen.
preview_branch() { # width height
    local inner_w=$((window_width - 2))
    local inner_h=$(((window_width * $2 + $1 / 2) / $1 - 2))
    echo "videoscale ! videoconvert ! video/x-raw,width=$inner_w,height=$inner_h"
}

# Makes the benchmark's folder, $work; at exit the processes of the arrays children
# and then servers (the display servers) are ended and the folder is removed.
make_work() {
    work=$(mktemp -d)
    children=()
    servers=()
    trap end_work EXIT
}
end_work() {
    local pid
    for pid in "${children[@]}" "${servers[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}

# Starts an X server of our own with a screen of SIZE (WxH) and sets the variable named
# $2 to its display (":N", the number Xvfb tells through -displayfd); its pid joins the
# array named $4, for the caller's cleanup. $1 names the benchmark; $work is its folder.
start_xvfb() { # benchmark variable size pid-array
    local name=$1 size=$3
    local -n pids=$4
    local file="$work/display.$2"
    exec 3>"$file"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
    pids+=("$!")
    exec 3>&-
    for _ in $(seq 100); do [ -s "$file" ] && break; sleep 0.1; done
    [ -s "$file" ] || { echo "$name: Xvfb did not start" >&2; exit 1; }
    printf -v "$2" ':%s' "$(head -n1 "$file")"
}
