#!/usr/bin/env bash
# Starts the real program on a virtual X server with a window manager (full screen is
# the window manager's doing), opens the large view with F11 and checks screenshots of
# it at two window sizes and full screen: the test camera's colour bars fill the largest
# area of their 4:3 shape, centred, with black bars beside it; the picture is upright and
# not mirrored (mirrored in a run that remembers "Mirror preview" checked); and it moves (the bars' noise patch changes from one screenshot to the
# next, and nothing else does). The screenshots are kept for a person to look at.
#
#   LargeViewScreenshotTest.sh QUENSEL_BINARY SCREENSHOT_DIR
set -euo pipefail

source "$(dirname "$0")/ScreenshotRun.sh"
readonly camera="LargeCam"

if [[ "${1:-}" != "--inside" ]]; then
    # The screen (1280x720) has another shape than the camera's, so full screen has bars too.
    screenshot_outside "$1" "$2" "$camera" "$0"
fi

# ---- Inside the virtual display, in the temporary current directory ----

trap end_started EXIT
start_window_manager

"$QUENSEL" --test-camera="name=$camera,pattern=smpte" > quensel.log 2>&1 &
app=$!
started $app
wait_for "xdotool search --name '^Quensel\$'"
main=$(xdotool search --name '^Quensel$' | head -1)

xdotool windowactivate --sync "$main"
xdotool key F11
wait_for "xdotool search --name '^Quensel - Large view\$'"
large=$(xdotool search --name '^Quensel - Large view$' | head -1)

# The window's place and size on the screen: "x y w h".
geometry() {
    xwininfo -id "$large" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}

# The colour at fractions (fx, fy) of the picture area px,py,pw,ph of image $1, as
# "r,g,b" in 0..255, for each pair of fractions given.
colours() {
    local image=$1 px=$2 py=$3 pw=$4 ph=$5
    shift 5
    local format=""
    while (( $# >= 2 )); do
        local x y
        x=$(awk -v p="$px" -v w="$pw" -v f="$1" 'BEGIN {printf "%d", p + w * f}')
        y=$(awk -v p="$py" -v h="$ph" -v f="$2" 'BEGIN {printf "%d", p + h * f}')
        format+="%[fx:int(255*p{$x,$y}.r+0.5)],%[fx:int(255*p{$x,$y}.g+0.5)],%[fx:int(255*p{$x,$y}.b+0.5)] "
        shift 2
    done
    convert "$image" -format "$format" info:
}

# Whether r,g,b ($1) is light grey to white, blue, or black.
is_white() { IFS=, read -r r g b <<< "$1"; (( r > 150 && g > 150 && b > 150 )); }
is_blue() { IFS=, read -r r g b <<< "$1"; (( b > 150 && r < 70 && g < 70 )); }
is_black() { IFS=, read -r r g b <<< "$1"; (( r < 24 && g < 24 && b < 24 )); }

# The 4:3 area the picture must fill in a window of w x h at x,y: "px py pw ph".
fitted() {
    awk -v x="$1" -v y="$2" -v w="$3" -v h="$4" 'BEGIN {
        pw = w; ph = int(w * 3 / 4 + 0.5);
        if (ph > h) { ph = h; pw = int(h * 4 / 3 + 0.5) }
        printf "%d %d %d %d\n", x + int((w - pw) / 2), y + int((h - ph) / 2), pw, ph }'
}

# Checks screenshot $1 of the window at x,y,w,h ($2..$5); prints what is wrong, if
# anything. `mirrored` ($6, 0 or 1) says which side the white bar must be on.
check_shot() {
    local shot=$1 x=$2 y=$3 w=$4 h=$5 mirrored=${6:-0}
    read -r px py pw ph < <(fitted "$x" "$y" "$w" "$h")
    # The first and last bar near the top, the first bar's lower band (blue, not white:
    # the picture is upright), just inside the picture's edges, and the bars beside it.
    # The bottom edge is sampled under the first bar, where the band is not black.
    local left=0.07 right=0.93 bottom=0.3
    (( mirrored )) && { left=0.93; right=0.07; bottom=0.7; }
    read -r top_left top_right band edge_l edge_r edge_t edge_b < <(colours "$shot" \
        "$px" "$py" "$pw" "$ph" $left 0.3 $right 0.3 $left 0.7 0.01 0.3 0.99 0.3 0.5 0.01 $bottom 0.99)
    local problems=""
    is_white "$top_left" || problems+=" the white bar is not where it belongs ($top_left)"
    is_blue "$top_right" || problems+=" the blue bar is not where it belongs ($top_right)"
    is_blue "$band" || problems+=" not upright ($band)"
    is_black "$edge_l" && problems+=" picture does not reach its left edge"
    is_black "$edge_r" && problems+=" picture does not reach its right edge"
    is_black "$edge_t" && problems+=" picture does not reach its top edge"
    is_black "$edge_b" && problems+=" picture does not reach its bottom edge"
    # The bars outside the picture, where the window's shape differs.
    if (( pw < w - 4 )); then
        read -r bar_l bar_r < <(colours "$shot" "$x" "$y" "$w" "$h" \
            "$(awk -v p=$((px - x)) -v w="$w" 'BEGIN {print p / 2 / w}')" 0.5 \
            "$(awk -v p=$((px - x + pw)) -v w="$w" 'BEGIN {print (p + (w - p) / 2) / w}')" 0.5)
        is_black "$bar_l" || problems+=" left bar not black ($bar_l)"
        is_black "$bar_r" || problems+=" right bar not black ($bar_r)"
    fi
    if (( ph < h - 4 )); then
        read -r bar_t bar_b < <(colours "$shot" "$x" "$y" "$w" "$h" \
            0.5 "$(awk -v p=$((py - y)) -v h="$h" 'BEGIN {print p / 2 / h}')" \
            0.5 "$(awk -v p=$((py - y + ph)) -v h="$h" 'BEGIN {print (p + (h - p) / 2) / h}')")
        is_black "$bar_t" || problems+=" top bar not black ($bar_t)"
        is_black "$bar_b" || problems+=" bottom bar not black ($bar_b)"
    fi
    echo "$problems"
}

# Checks that two screenshots differ in the picture's noise patch (its lower right,
# below the bars) and nowhere else in the window.
check_moving() {
    local a=$1 b=$2 x=$3 y=$4 w=$5 h=$6 mirrored=${7:-0}
    read -r px py pw ph < <(fitted "$x" "$y" "$w" "$h")
    local box changed
    read -r box changed < <(compare -metric AE -fuzz 10% "$a" "$b" -compose src \
        -highlight-color white -lowlight-color black png:- 2> /dev/null |
        convert png:- -crop "${w}x${h}+${x}+${y}" +repage -format '%@ %[fx:mean>0]\n' info: 2> /dev/null) || true
    if [[ "$changed" != 1 || ! "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]; then
        echo " nothing changed between two screenshots"
        return
    fi
    local bw=${BASH_REMATCH[1]} bh=${BASH_REMATCH[2]} bx=$((BASH_REMATCH[3] + x)) by=$((BASH_REMATCH[4] + y))
    # The noise patch: from 11/16 of the width to the right edge, from 3/4 of the height
    # down (its mirror image when mirrored); a pixel of slack for scaling.
    local nx0=$((px + pw * 11 / 16 - 2)) nx1=$((px + pw + 1))
    (( mirrored )) && { nx0=$((px - 1)); nx1=$((px + pw * 5 / 16 + 2)); }
    local ny0=$((py + ph * 3 / 4 - 2)) ny1=$((py + ph + 1))
    if (( bx < nx0 || bx + bw > nx1 || by < ny0 || by + bh > ny1 )); then
        echo " changes outside the moving part: ${bw}x${bh}+${bx}+${by}, expected within x ${nx0}..${nx1}, y ${ny0}..${ny1}"
    fi
}

# Takes screenshots until the window at "x y w h" passes both checks, or time is up.
# Saves the last one as $OUTDIR/$1.png.
check_view() {
    local name=$1 mirrored=${2:-0}
    local deadline=$((SECONDS + wait_seconds)) problems="not checked"
    local x y w h
    while (( SECONDS < deadline )); do
        read -r x y w h < <(geometry)
        shot first.ppm || continue
        problems=$(check_shot first.ppm "$x" "$y" "$w" "$h" "$mirrored")
        if [[ -z "$problems" ]]; then
            sleep 0.2
            shot second.ppm || continue
            problems=$(check_shot second.ppm "$x" "$y" "$w" "$h" "$mirrored")
            [[ -z "$problems" ]] && problems=$(check_moving first.ppm second.ppm "$x" "$y" "$w" "$h" "$mirrored")
            [[ -z "$problems" ]] && break
        fi
        sleep 0.3
    done
    convert first.ppm -crop "${w}x${h}+${x}+${y}" +repage "$OUTDIR/$name.png"
    echo "$name: ${w}x${h} at ${x},${y}, screenshot $OUTDIR/$name.png"
    if [[ -n "$problems" ]]; then
        echo "FAILED $name:$problems"
        fail=1
    fi
}

check_sizes() {
    local prefix=$1 mirrored=$2
    xdotool windowsize --sync "$large" 800 400
    check_view "$prefix-800x400" "$mirrored"
    xdotool windowsize --sync "$large" 500 700
    check_view "$prefix-500x700" "$mirrored"
    xdotool windowactivate --sync "$large"
    xdotool key F11
    wait_for "[[ \"\$(geometry)\" == '0 0 1280 720' ]]"
    check_view "$prefix-fullscreen" "$mirrored"
    xdotool key F11
    wait_for "[[ \"\$(geometry)\" != '0 0 1280 720' ]]"
}

check_sizes large-view 0
# The main window's preview went on meanwhile, and Esc closes the view.
xdotool windowactivate --sync "$large"
xdotool key Escape
wait_for "! xwininfo -id $large | grep -q IsViewable"

# "Mirror preview", as the last run left it remembered: the picture mirrored.
kill "$app"; wait "$app" 2>/dev/null || true
mkdir -p "$XDG_CONFIG_HOME/io.github.quensel.Quensel"
printf '{"mirror": true}\n' > "$XDG_CONFIG_HOME/io.github.quensel.Quensel/view.json"
"$QUENSEL" --test-camera="name=$camera,pattern=smpte" >> quensel.log 2>&1 &
app=$!
started $app
wait_for "xdotool search --name '^Quensel\$'"
main=$(xdotool search --name '^Quensel$' | head -1)
xdotool windowactivate --sync "$main" 2> /dev/null
xdotool key F11
wait_for "xdotool search --name '^Quensel - Large view\$'"
large=$(xdotool search --name '^Quensel - Large view$' | head -1)
xdotool windowsize --sync "$large" 800 400
check_view mirrored-800x400 1
if grep -qiE "error|critical" quensel.log; then
    echo "FAILED: the program logged an error"; cat quensel.log; fail=1
fi
exit $fail
