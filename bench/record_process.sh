#!/usr/bin/env bash
# Recording while the preview goes on, as whole processes under Xvfb.
#
# 1. Preview and recording of a 1280x720 YUY2 test camera at 30 fps: build/quensel's main
#    window showing the camera, the recording started with Ctrl+R as a user starts it
#    (with the test microphone's sound, and with the video alone), against gst-launch-1.0
#    doing the same work: the preview's reference of preview_process.sh and, from a tee,
#    the recorder's branch with the settings read from the recorder's source (a leaky
#    queue, I420, x264enc, mp4mux in fragments; audiorate and opusenc for the sound).
#    Both run at the same time, each on an X server of its own (swapped from round to
#    round), and are measured over the same SECONDS once the recording runs and a WARMUP
#    has passed. The
#    x264 settings the two files hold (x264 writes them into its stream) must be the same.
#    The frames the recording dropped are the recorder's own count, told when Ctrl+R
#    stops it; the frames missing against 30 fps over the time it lasted are shown too.
# 2. Copy mode on a 1280x720 MJPEG test camera: three windows at once, one recording the
#    camera's own JPEG frames ("Keep the camera's own stream"), one recording it encoded
#    anew, one not recording. A recording's CPU is that of its window less that of the
#    window that does not record (the test camera's JPEG encoding, the preview); the
#    whole windows' ratio is shown beside.
#
# CORES (default 0,1) pins every measured process to those cores (taskset), so that the
# figures are those of a 2-core machine; CORES= leaves them free.
#
# Usage: bench/record_process.sh [BUILD_DIR]
#   SECONDS_PER_CASE=60 WARMUP=3 ROUNDS=3 CORES=0,1 bench/record_process.sh build
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
source "$here/process_cpu.sh"

build=${1:-build}
seconds=${SECONDS_PER_CASE:-20}
warmup=${WARMUP:-3}
rounds=${ROUNDS:-3}
cores=${CORES-0,1}
quensel=$(realpath "$build/quensel")
window_width=322 # the video window's width in the main window; the height follows the aspect
readonly width=1280 height=720 fps=30

for tool in Xvfb gst-launch-1.0 xdotool taskset; do
    command -v "$tool" >/dev/null || { echo "record_process: $tool is missing" >&2; exit 1; }
done
[ -x "$quensel" ] || { echo "record_process: no $quensel" >&2; exit 1; }
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")

# ---- The recorder's settings, from its source, for the reference ----

recorder_source=$(find "$here/../src" -name GstRecorder.cpp | head -n1)
[ -f "$recorder_source" ] || { echo "record_process: GstRecorder.cpp not found" >&2; exit 1; }
# The first number after the pattern $1 (an extended regular expression) in file $2.
number_after() { grep -oE "$1 *[0-9.]+" "$2" | head -n1 | grep -oE '[0-9.]+$' || true; }
x264_named=$(grep -oE 'G_OBJECT\(encoder\), "[a-z-]+", "[a-z0-9-]+"' "$recorder_source" |
    sed -E 's/.*"([a-z-]+)", "([a-z0-9-]+)"/\1=\2/' | paste -sd ' ')
quantizer=$(number_after '"quantizer",' "$recorder_source")
fragment_ms=$(number_after 'kFragmentMs =' "$recorder_source")
queued_seconds=$(number_after 'kQueuedSeconds =' "$recorder_source")
sound_queue_s=$(number_after 'kQueuedSound =' "$recorder_source")
opus_bitrate=$(number_after '"bitrate",' "$recorder_source")
click_rate=$(number_after 'kClickRate =' "$recorder_source")
sound_tolerance_ms=$(number_after 'kSoundTolerance =' "$recorder_source")
for value in x264_named quantizer fragment_ms queued_seconds sound_queue_s opus_bitrate \
    click_rate sound_tolerance_ms; do
    [ -n "${!value}" ] || {
        echo "record_process: cannot read $value from $recorder_source" >&2
        exit 1
    }
done
# The leaky queue holds half a second of frames (at least 3), as the recorder's; the
# encoder makes a key frame every second (key-int-max is the frame rate), as it does.
queued=$(awk -v f="$fps" -v s="$queued_seconds" \
    'BEGIN { n = int(f * s + 0.5); print (n < 3 ? 3 : n) }')

make_work

start_xvfb record_process display_a 1280x1024 servers
start_xvfb record_process display_b 1280x1024 servers
start_xvfb record_process display_c 1280x1024 servers
displays=("$display_a" "$display_b" "$display_c")
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb

# Quensel starts the camera that "Settings.txt" in its folder names as running.
printf '#FALSE#\r\n0\r\n"Bench"\r\n' >"$work/Settings.txt"

reference_pipeline() { # file sound pattern
    local video="queue max-size-buffers=$queued max-size-bytes=0 max-size-time=0"
    video+=" leaky=downstream ! videoconvert ! video/x-raw,format=I420"
    video+=" ! x264enc $x264_named quantizer=$quantizer key-int-max=$fps"
    local text
    text="$(camera_source "$width" "$height" yuy2 "$3") ! tee name=t"
    # The sinks wait for no preroll (as the recorder's file writer): with a sink on the
    # tee's streaming thread that waits, nothing would reach the file.
    text+=" t. ! $(preview_branch "$width" "$height") ! ximagesink sync=false async=false"
    text+=" t. ! $video ! mp4mux name=mux fragment-duration=$fragment_ms"
    text+=" ! filesink location=$1 sync=false async=false"
    if [ "$2" = true ]; then
        # The test microphone: silence, mono 16 bits, into which it writes its clicks.
        text+=" audiotestsrc is-live=true wave=silence"
        text+=" ! audio/x-raw,format=S16LE,rate=$click_rate,channels=1,layout=interleaved"
        text+=" ! audioconvert ! audioresample"
        text+=" ! queue max-size-buffers=0 max-size-bytes=0"
        text+=" max-size-time=$((sound_queue_s * 1000000000)) leaky=downstream"
        text+=" ! audiorate tolerance=$((sound_tolerance_ms * 1000000))"
        text+=" ! opusenc bitrate=$opus_bitrate ! mux."
    fi
    echo "$text"
}

# Quensel on display $2 with its own home (named $3), "Settings.txt"'s camera given as
# $4 (test camera keys: size, format, pattern), "Record sound" $5 and "Keep the camera's
# own stream" $6 (true or false); sets the variable named $1 to its process id once its
# main window shows.
start_quensel() { # variable display name camera sound copy
    local home="$work/$3"
    local config="$home/config/io.github.quensel.Quensel"
    mkdir -p "$config"
    printf '{"recordSound": %s, "keepCameraStream": %s}\n' "$5" "$6" >"$config/capture.json"
    local microphone=()
    [ "$5" = true ] && microphone=(--test-microphone)
    local pid
    start_on pid "$2" env HOME="$home" XDG_CONFIG_HOME="$home/config" \
        QT_LOGGING_RULES=quensel.recording.info=true "${pin[@]}" \
        "$quensel" "--test-camera=name=Bench,$4" "${microphone[@]}"
    wait_output "$2" "xdotool search --name '^Quensel\$' | head -1" record_process >"$home/window"
    printf -v "$1" '%s' "$pid"
}

# Ctrl+R in Quensel's main window on display $1 (home $2): starts its recording and waits
# until the file is there; without sound, the message that says so is closed (it shows
# once, on the first recording).
start_recording() { # display name sound
    local home="$work/$2" main
    main=$(cat "$home/window")
    DISPLAY=$1 xdotool windowfocus --sync "$main" key ctrl+r
    wait_output "$1" "ls '$home/Videos/' | grep '^Quensel '" record_process >/dev/null
    if [ "$3" != true ]; then
        local box
        box=$(wait_output "$1" \
            "xdotool search --onlyvisible --name '^Quensel\$' | grep -vx '$main' | head -1" \
            record_process)
        DISPLAY=$1 xdotool windowfocus --sync "$box" key Return
    fi
}

# Ctrl+R again: stops the recording; prints the recorder's line about it ("N frames taken,
# M dropped, over S s; ...").
stop_recording() { # display name
    local home="$work/$2" log="$work/run${1#:}.log"
    DISPLAY=$1 xdotool windowfocus --sync "$(cat "$home/window")" key ctrl+r
    wait_output "$1" "grep -h 'frames taken' '$log'" record_process
}

# "taken dropped missing" from the recorder's line: missing are the frames a 30 fps
# camera gives over the recording's time that it did not take.
frame_counts() {
    sed -E 's/.*Recording: ([0-9]+) frames taken, ([0-9]+) dropped, over ([0-9.]+) s.*/\1 \2 \3/' |
        awk -v f="$fps" '{ m = int($3 * f + 0.5) - $1; printf "%d %d %d\n", $1, $2, (m > 0 ? m : 0) }'
}

# The x264 settings x264 wrote into the file's stream.
x264_settings() { grep -a -o -m1 'options: [[:print:]]*' "$1" | head -n1 || true; }

# ---- 1: preview and recording against gst-launch-1.0 ----

# Quensel recording on display $1 and the reference on display $2 at once, the camera
# showing pattern $5; prints "cpu-q cpu-g taken dropped missing".
measure_recording() { # quensel-display gst-display sound round pattern
    local qpid gpid name="record$4"
    start_quensel qpid "$1" "$name" "size=${width}x${height},format=yuy2,pattern=$5" "$3" false
    start_recording "$1" "$name" "$3"
    local reference="$work/reference$4.mp4"
    # shellcheck disable=SC2046
    start_on gpid "$2" "${pin[@]}" gst-launch-1.0 -q $(reference_pipeline "$reference" "$3" "$5")
    cpu_measure record_process "$qpid $gpid" "$work"/run*.log
    local line
    line=$(stop_recording "$1" "$name")
    kill "$qpid" "$gpid" 2>/dev/null || true
    wait "$qpid" "$gpid" 2>/dev/null || true
    children=()
    local ours theirs
    local files=("$work/$name/Videos/"Quensel*.mp4)
    ours=$(x264_settings "${files[0]}")
    theirs=$(x264_settings "$reference")
    if [ -z "$ours" ] || [ "$ours" != "$theirs" ]; then
        printf 'record_process: the encoders differ:\n  quensel:    %s\n  gst-launch: %s\n' \
            "$ours" "$theirs" >&2
        exit 1
    fi
    rm -rf "${work:?}/$name" "$reference"
    echo "$cpu_seconds $(frame_counts <<<"$line")"
}

sum() { awk '{ t += $1 } END { print t + 0 }'; }

echo "Preview and recording of a ${width}x${height} YUY2 camera at $fps fps, whole processes"
echo "under Xvfb${cores:+, both pinned to cores $cores}: CPU seconds over ${seconds} s (after ${warmup} s),"
echo "medians of $rounds rounds, both at once; frames dropped and missing summed over the rounds"
echo "(x264enc $x264_named quantizer=$quantizer key-int-max=$fps, mp4mux fragment-duration=$fragment_ms)"
printf '%-20s %10s %12s %8s %8s %8s  %s\n' case quensel gst-launch ratio dropped missing \
    "(each round)"
# The smpte bars stand still, as in the preview's benchmarks; snow changes every pixel of
# every frame, the encoder's hardest picture.
for c in "smpte true" "smpte false" "snow false"; do
    read -r pattern sound <<<"$c"
    ratios=() qs=() gs=() drops=() missing=()
    for ((round = 0; round < rounds; round++)); do
        a=${displays[round % 2]} b=${displays[(round + 1) % 2]}
        read -r q g _ d m < <(measure_recording "$a" "$b" "$sound" "$round" "$pattern")
        ratios+=("$(ratio "$q" "$g")")
        qs+=("$q") gs+=("$g") drops+=("$d") missing+=("$m")
    done
    name="$pattern, sound"
    [ "$sound" = true ] || name="$pattern, video alone"
    printf '%-20s %10s %12s %8s %8s %8s  %s\n' "$name" \
        "$(printf '%s\n' "${qs[@]}" | median)" "$(printf '%s\n' "${gs[@]}" | median)" \
        "$(printf '%s\n' "${ratios[@]}" | median)" "$(printf '%s\n' "${drops[@]}" | sum)" \
        "$(printf '%s\n' "${missing[@]}" | sum)" "${ratios[*]}"
done
echo "goal: ratio at most 1.10; no frame dropped"

# ---- 2: copy mode against encoding anew ----

# Three windows at once on the displays $1 $2 $3: not recording, recording in copy mode,
# recording encoded; prints "cpu-idle cpu-copy cpu-encoded dropped-copy dropped-encoded".
measure_copy() { # idle-display copy-display encoded-display round
    local camera="size=${width}x${height},format=mjpeg,pattern=smpte"
    local ipid cpid epid
    start_quensel ipid "$1" "idle$4" "$camera" false false
    start_quensel cpid "$2" "copy$4" "$camera" false true
    start_quensel epid "$3" "encoded$4" "$camera" false false
    start_recording "$2" "copy$4" false
    start_recording "$3" "encoded$4" false
    cpu_measure record_process "$ipid $cpid $epid" "$work"/run*.log
    local copy encoded
    copy=$(stop_recording "$2" "copy$4" | frame_counts)
    encoded=$(stop_recording "$3" "encoded$4" | frame_counts)
    kill "$ipid" "$cpid" "$epid" 2>/dev/null || true
    wait "$ipid" "$cpid" "$epid" 2>/dev/null || true
    children=()
    ls "$work/copy$4/Videos/"Quensel*.mkv >/dev/null || {
        echo "record_process: copy mode wrote no Matroska file" >&2
        exit 1
    }
    rm -rf "${work:?}/idle$4" "${work:?}/copy$4" "${work:?}/encoded$4"
    read -r _ copy_dropped _ <<<"$copy"
    read -r _ encoded_dropped _ <<<"$encoded"
    echo "$cpu_seconds $copy_dropped $encoded_dropped"
}

echo
echo "Copy mode on a ${width}x${height} MJPEG camera (video alone), three windows at once under Xvfb"
echo "${cores:+(pinned to cores $cores)}: CPU seconds over ${seconds} s, medians of $rounds rounds"
printf '%-26s %8s %8s %8s %8s  %s\n' "" idle copy encoded ratio "(each round)"
recording_ratios=() window_ratios=() idles=() copies=() encodes=() drops=()
for ((round = 0; round < rounds; round++)); do
    read -r i c e dc de < <(measure_copy "${displays[round % 3]}" "${displays[(round + 1) % 3]}" \
        "${displays[(round + 2) % 3]}" "$round")
    idles+=("$i") copies+=("$c") encodes+=("$e") drops+=("$dc" "$de")
    recording_ratios+=("$(awk -v i="$i" -v c="$c" -v e="$e" \
        'BEGIN { if (e > i) printf "%.3f", (c - i) / (e - i); else print "nan" }')")
    window_ratios+=("$(ratio "$c" "$e")")
done
i=$(printf '%s\n' "${idles[@]}" | median)
c=$(printf '%s\n' "${copies[@]}" | median)
e=$(printf '%s\n' "${encodes[@]}" | median)
printf '%-26s %8s %8s %8s %8s  %s\n' "windows" "$i" "$c" "$e" \
    "$(printf '%s\n' "${window_ratios[@]}" | median)" "${window_ratios[*]}"
printf '%-26s %8s %8s %8s %8s  %s\n' "recordings (less idle)" "" \
    "$(awk -v a="$c" -v b="$i" 'BEGIN { printf "%.3f", a - b }')" \
    "$(awk -v a="$e" -v b="$i" 'BEGIN { printf "%.3f", a - b }')" \
    "$(printf '%s\n' "${recording_ratios[@]}" | median)" "${recording_ratios[*]}"
echo "frames dropped: $(printf '%s\n' "${drops[@]}" | sum)"
echo "goal: a copy-mode recording's CPU at most 0.3 of the encoded one's"
