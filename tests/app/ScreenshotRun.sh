# The frame of the screenshot tests of the real program on a virtual X server, sourced by
# them (bash, set -euo pipefail).
#
# Outside the X server, a test calls
#     screenshot_outside QUENSEL_BINARY SCREENSHOT_DIR CAMERA SCRIPT
# which makes a temporary current folder (removed at the end) with HOME and
# XDG_CONFIG_HOME inside it and a Settings.txt naming CAMERA as running, calls the test's
# `prepare_work` there when it defines one, then runs SCRIPT --inside on a 1280x720 virtual
# X server with QUENSEL and OUTDIR set, and exits with its status. Inside, the helpers
# below wait, look at screenshots and count failures; a test that starts servers of its
# own uses them without screenshot_outside.

readonly wait_seconds=30

screenshot_outside() { # quensel screenshot_dir camera script
    local quensel script outdir work
    quensel=$(readlink -f "$1")
    script=$(readlink -f "$4")
    mkdir -p "$2"
    outdir=$(readlink -f "$2")
    work=$(mktemp -d)
    trap "rm -rf '$work'" EXIT
    cd "$work"
    export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME"
    printf '#FALSE#\r\n0\r\n"%s"\r\n' "$3" > Settings.txt
    if declare -F prepare_work > /dev/null; then prepare_work; fi
    unset QT_QPA_PLATFORM
    local status=0
    QUENSEL="$quensel" OUTDIR="$outdir" \
        xvfb-run -a -s "-screen 0 1280x720x24 -dpi 96" bash "$script" --inside || status=$?
    exit $status
}

# ---- Inside the virtual display ----

# Processes started with `started PID` are ended when the test ends.
pids=()
started() { pids+=("$1"); }
end_started() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
}

# Waits until `$1` succeeds, at most `$2` seconds (default wait_seconds).
wait_for() { # condition [seconds]
    local deadline=$((SECONDS + ${2:-$wait_seconds}))
    until eval "$1" > /dev/null 2>&1; do
        if (( SECONDS >= deadline )); then echo "timed out waiting for: $1"; return 1; fi
        sleep 0.1
    done
}

# A window manager, so that the windows take the keyboard as on a desktop.
start_window_manager() {
    openbox --sm-disable > openbox.log 2>&1 &
    started $!
    wait_for "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"
}

# The top-left corner of the test camera's smpte picture in a screenshot, "X Y": the
# bars' pure blue reaches its top and left. Nothing when it is not there.
find_picture() { # file
    local box
    box=$(convert "$1" -alpha off -fuzz 2% -fill black +opaque blue -fill white -opaque blue \
        -format '%@' info: 2>/dev/null) || return 0
    if [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] &&
        ((BASH_REMATCH[1] > 10 && BASH_REMATCH[2] > 10)); then
        echo "${BASH_REMATCH[3]} ${BASH_REMATCH[4]}"
    fi
}

shot() { import -window root "$1" 2>/dev/null; }

# Counts a failed check in `fail` and says which.
fail=0
check() { # condition message
    if ! eval "$1"; then
        echo "FAILED: $2 ($1)"
        fail=1
    fi
}
