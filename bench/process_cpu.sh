# The CPU measuring shared by the whole-process benchmarks (preview_process.sh,
# preview_screens.sh, large_view_process.sh); sourced, not run. Two processes that run
# at the same time are measured over the same seconds, so that whatever else the machine
# does weighs on both alike.

# Time on a CPU of process $1 in nanoseconds: the sum over its threads of what the
# scheduler counts (/proc/PID/task/*/schedstat). The clock ticks of /proc/PID/stat
# (10 ms) are too coarse for a preview that uses a few hundred milliseconds over a
# run. Threads live through the measured time (the window's, the camera's, X's), so
# none are lost between the two readings.
cpu_ns() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%d", t }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# $1 / $2 with three decimals ("nan" when $2 is 0).
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "nan" }'
}

# Lets processes $2 and $3 warm up for $warmup seconds, then prints the CPU seconds of
# each over the next $seconds and ends both. When one of them is not running at either
# end, says so with the output files $4... and fails; $1 names the benchmark.
cpu_pair() { # benchmark pid-a pid-b log...
    local name=$1 a=$2 b=$3
    shift 3
    sleep "$warmup"
    local pid
    for pid in "$a" "$b"; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "$name: a process ended early; the output:" >&2
            cat "$@" >&2
            exit 1
        fi
    done
    local a0 b0 a1 b1
    a0=$(cpu_ns "$a")
    b0=$(cpu_ns "$b")
    sleep "$seconds"
    a1=$(cpu_ns "$a")
    b1=$(cpu_ns "$b")
    for pid in "$a" "$b"; do
        if ! kill "$pid" 2>/dev/null; then
            echo "$name: a process ended while measured; the output:" >&2
            cat "$@" >&2
            exit 1
        fi
    done
    wait "$a" "$b" 2>/dev/null || true
    awk -v a="$((a1 - a0))" -v b="$((b1 - b0))" 'BEGIN { printf "%.3f %.3f\n", a / 1e9, b / 1e9 }'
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
