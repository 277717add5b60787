#!/usr/bin/env bash
# The live picture on real screens: the real program runs with a test camera showing
# colour bars on a virtual X server at device pixel ratios 1, 1.5 and 2, and natively on
# a headless Weston at output scales 1 and 2. For each case the screen is taken twice
# (by the X server, or by Weston's own screenshooter) and checked:
#   - the video area holds the bars at the window's device pixels, compared pixel by
#     pixel with the same camera frame scaled to that size: right way up, not mirrored
#     (or mirrored, where "Mirror preview" is remembered as checked), filling the area
#     exactly (the pixels just outside it are not the picture's);
#   - the picture moves: the two screenshots differ in the bars' noise corner (bottom
#     right, or left when mirrored), which changes every frame, and nowhere else in the
#     picture;
#   - where asked, a snapshot (Space) fills the snapshot area at the screen's device
#     pixels (sharp) and shows the picture as the camera sees it, not mirrored.
# The screenshots are kept for a person to look at.
#
#   LivePictureScreenshotTest.sh QUENSEL_BINARY SCREENSHOT_DIR [CASE...]
set -euo pipefail

# The servers are its own (below), but the test picture's corner, the screenshot of an X
# screen and the checks are those of the other screenshot tests.
source "$(dirname "$0")/ScreenshotRun.sh"

# name                platform  ratio  view      then
# (ratio: QT_SCALE_FACTOR on X, the output's scale on Weston; then: a snapshot is checked,
# "-exact": pixel by pixel, the frame having the area's size in device pixels)
readonly cases=(
    "x11-1              xcb       1      plain     -"
    "x11-1.5            xcb       1.5    plain     -"
    "x11-2              xcb       2      plain     snapshot-exact"
    "wayland-1          wayland   1      plain     -"
    "wayland-2          wayland   2      plain     -"
    "x11-1-mirrored     xcb       1      mirrored  snapshot"
    "wayland-1-mirrored wayland   1      mirrored  -"
)
readonly camera="ScreenCam"
# The video area inside the preview's border, in logical pixels (4830 twips at 96 DPI
# less the border), and the camera frame it shows.
readonly area_w=320 area_h=240
readonly frame_w=640 frame_h=480
# How long the whole picture may take to appear on a loaded machine.
readonly picture_seconds=60

quensel=$(readlink -f "$1")
outdir=$(mkdir -p "$2" && readlink -f "$2")
shift 2
wanted=("$@")

work=$(mktemp -d)
servers=()
app=
cleanup() {
    [[ -n "$app" ]] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null || true
    local pid
    for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY DISPLAY

# ---- Servers: each case a fresh one ----

start_x() { # ratio
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp >"$work/server.log" 2>&1 &
    servers+=("$!")
    exec 3>&-
    local _
    for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
    [[ -s "$work/display" ]] || { echo "Xvfb did not start"; return 1; }
    export DISPLAY=":$(head -n1 "$work/display")"
    rm -f "$work/display"
    export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$1
}

start_weston() { # scale
    export XDG_RUNTIME_DIR="$work/runtime-$1"
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
    # --debug offers the screenshooter.
    weston --backend=headless-backend.so --use-pixman --debug \
        --socket=quensel-test --width=1600 --height=1200 --scale="$1" \
        >"$work/server.log" 2>&1 &
    servers+=("$!")
    local _
    for _ in $(seq 100); do [[ -S "$XDG_RUNTIME_DIR/quensel-test" ]] && break; sleep 0.1; done
    [[ -S "$XDG_RUNTIME_DIR/quensel-test" ]] || { echo "weston did not start"; return 1; }
    export WAYLAND_DISPLAY=quensel-test QT_QPA_PLATFORM=wayland
    unset QT_SCALE_FACTOR
}

stop_servers() {
    local pid
    for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
    servers=()
    unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM QT_SCALE_FACTOR
}

screenshot() { # platform file
    if [[ $1 == xcb ]]; then
        shot "$2"
    else
        # The screenshooter names its file by the second: one folder a shot.
        local dir="$work/shooter"
        rm -rf "$dir" && mkdir -p "$dir"
        (cd "$dir" && timeout 10 weston-screenshooter >/dev/null 2>&1) || return 1
        mv "$dir"/*.png "$2" 2>/dev/null
    fi
}

# ---- The picture ----

# The camera frame scaled to WxH as the program scales it, as a PNG; mirrored (left and
# right swapped) with a fourth argument "mirrored". Each chroma sample is repeated over
# its pixels (chroma-mode none), as the program's converter (libyuv) does; GStreamer's
# default smooths the colour over two more pixels at each edge between the bars.
reference() { # w h file [mirrored]
    gst-launch-1.0 -q videotestsrc num-buffers=1 pattern=smpte \
        ! "video/x-raw,format=YUY2,width=$frame_w,height=$frame_h" ! videoscale \
        ! videoconvert chroma-mode=none \
        ! "video/x-raw,format=BGRx,width=$1,height=$2" ! filesink location="$work/ref.raw"
    local flop=()
    [[ ${4:-} == mirrored ]] && flop=(-flop)
    convert -size "$1x$2" -depth 8 "bgra:$work/ref.raw" -alpha off "${flop[@]}" "$3"
}

# Pixels of two pictures of one size that differ by more than `fuzz`.
differing() { # a b fuzz
    # compare answers 1 when the pictures differ at all.
    { compare -metric AE -fuzz "$3" "$1" "$2" null: 2>&1 >/dev/null || true; } |
        awk '{ printf "%d", $1 }'
}

# The picture of WxH at X,Y of a screenshot, as it is and with the noise corner blacked.
cut() { # screenshot w h x y picture masked
    convert "$1" -alpha off -crop "$2x$3+$4+$5" +repage -write "$6" \
        -fill black -draw "rectangle $noise" "$7"
}

noise=

run_case() { # name platform ratio view then
    local name=$1 platform=$2 ratio=$3 view=$4 snapshot=$5
    echo "== $name"
    if [[ $platform == xcb ]]; then start_x "$ratio"; else start_weston "$ratio"; fi
    local dir="$work/$name"
    mkdir -p "$dir"
    # What the last run left remembered of the "View" menu.
    rm -rf "$XDG_CONFIG_HOME"
    if [[ $view == mirrored ]]; then
        mkdir -p "$XDG_CONFIG_HOME/io.github.quensel.Quensel"
        printf '{"mirror": true}\n' >"$XDG_CONFIG_HOME/io.github.quensel.Quensel/view.json"
    fi
    printf '#FALSE#\r\n0\r\n"%s"\r\n' "$camera" >"$dir/Settings.txt"
    (cd "$dir" && exec "$quensel" \
        --test-camera="name=$camera,size=${frame_w}x${frame_h},pattern=smpte") \
        >"$dir/quensel.log" 2>&1 &
    app=$!

    # The picture at the video area's size in device pixels, rounded as Qt rounds.
    local w h
    w=$(awk -v a="$area_w" -v r="$ratio" 'BEGIN { printf "%d", a * r + 0.5 }')
    h=$(awk -v a="$area_h" -v r="$ratio" 'BEGIN { printf "%d", a * r + 0.5 }')
    # The noise corner of the bars: the right quarter of the bottom quarter, with a margin
    # for the scaling's blur.
    local nx=$((w * 74 / 100)) ny=$((h * 74 / 100))
    noise="$nx,$ny $((w - 1)),$((h - 1))"
    [[ $view == mirrored ]] && noise="0,$ny $((w - 1 - nx)),$((h - 1))"
    local area=$((w * h)) noise_area=$(((w - nx) * (h - ny)))
    reference "$w" "$h" "$dir/reference.png" "$view"
    convert "$dir/reference.png" -fill black -draw "rectangle $noise" "$dir/reference-masked.png"

    # Bounded wait until the whole picture is there.
    local found="" diff=-1 x y deadline=$((SECONDS + picture_seconds))
    while ((SECONDS < deadline)); do
        if ! kill -0 "$app" 2>/dev/null; then
            echo "  quensel ended early:"
            cat "$dir/quensel.log"
            break
        fi
        if screenshot "$platform" "$dir/shot1.png"; then
            read -r x y < <(find_picture "$dir/shot1.png") || true
            if [[ -n "${x:-}" ]]; then
                cut "$dir/shot1.png" "$w" "$h" "$x" "$y" "$dir/picture1.png" "$dir/masked1.png"
                diff=$(differing "$dir/masked1.png" "$dir/reference-masked.png" 12%)
                if ((diff * 100 <= area)); then
                    found=yes
                    break
                fi
            fi
        fi
        sleep 0.3
    done
    cp "$dir/shot1.png" "$outdir/live-$name.png" 2>/dev/null || true
    echo "  screenshot: $outdir/live-$name.png"
    check "[[ -n '$found' ]]" \
        "the video area shows the bars at ${w}x${h}, upright and $view: $diff of $area pixels differ"
    if [[ -z "$found" ]]; then
        cat "$dir/quensel.log"
        tail -n 20 "$work/server.log"
        cleanup_case
        return
    fi
    echo "  picture ${w}x${h} at $x,$y; differs from the frame in $diff of $area pixels"

    # Opaque: a compositor shows through a picture drawn with alpha 0.
    local least_alpha
    least_alpha=$(convert "$dir/shot1.png" -crop "${w}x${h}+$x+$y" -alpha extract -format '%[fx:minima]' info:)
    check "[[ '$least_alpha' == 1 ]]" "the picture is opaque (least alpha $least_alpha)"

    # Nothing of the picture beyond it: the column right of it is not the blue bar, the
    # row under it is not the dark blue of the bottom-left bar.
    local right below below_x=$((x + w / 16))
    [[ $view == mirrored ]] && below_x=$((x + w - 1 - w / 16))
    right=$(convert "$dir/shot1.png" -alpha off -format "%[pixel:p{$((x + w + 1)),$((y + h / 4))}]" info:)
    below=$(convert "$dir/shot1.png" -alpha off -format "%[pixel:p{$below_x,$((y + h + 1))}]" info:)
    check "[[ '$right' != 'srgb(0,0,255)' && '$right' != 'blue' ]]" "nothing of the picture right of it"
    check "[[ '$below' != 'srgb(0,0,128)' && '$below' != 'navy' ]]" "nothing of the picture under it"

    # Moving: a later screenshot differs in the noise corner, and nowhere else.
    local moved=0 still=-1
    deadline=$((SECONDS + 10))
    while ((SECONDS < deadline)); do
        sleep 0.2
        screenshot "$platform" "$dir/shot2.png" || continue
        cut "$dir/shot2.png" "$w" "$h" "$x" "$y" "$dir/picture2.png" "$dir/masked2.png"
        still=$(differing "$dir/masked1.png" "$dir/masked2.png" 5%)
        local all
        all=$(differing "$dir/picture1.png" "$dir/picture2.png" 5%)
        moved=$((all - still))
        ((moved * 3 >= noise_area)) && break
    done
    cp "$dir/shot2.png" "$outdir/live-$name-later.png" 2>/dev/null || true
    check "((moved * 3 >= noise_area))" "the noise corner changes ($moved of $noise_area pixels)"
    check "((still >= 0 && still * 1000 <= area))" "the rest of the picture stays ($still pixels changed)"
    [[ $snapshot == snapshot* ]] && check_snapshot "$platform" "$dir" "$x" "$y" "$w" "$h" "${snapshot#snapshot-}"
    cleanup_case
}

# A snapshot (Space) fills the snapshot area right of the preview, which has the video
# area's size: the bars' pure blue spans the area's width from its top, the dark blue
# bottom-left block reaches its last row and not the row under it, and at sample points
# the light grey first bar is on the left and the blue last bar on the right: as the
# camera sees it, whether or not the preview is mirrored. With "exact"
# (where the frame has the area's size in device pixels) the area is also compared pixel
# by pixel with the camera frame: drawn at the screen's device pixels, not scaled up.
dark_blue() { # r,g,b
    local r g b
    IFS=, read -r r g b <<<"$1"
    ((${r:-255} < 40 && ${g:-255} < 90 && ${b:-0} > 90))
}

check_snapshot() { # platform dir x y w h exact
    local platform=$1 dir=$2 x=$3 y=$4 w=$5 h=$6 exact=$7
    if [[ $platform != xcb ]]; then
        # Nothing here sends keys to a Weston client: the snapshot is checked on X.
        return 0
    fi
    local window
    window=$(xdotool search --name '^Quensel$' | head -1)
    # No window manager here: the window is given the focus directly.
    xdotool windowfocus --sync "$window"
    xdotool key space
    # The camera's own picture, its noise corner (bottom right) blacked.
    reference "$w" "$h" "$dir/camera.png"
    local mask="$((w * 74 / 100)),$((h * 74 / 100)) $((w - 1)),$((h - 1))"
    convert "$dir/camera.png" -fill black -draw "rectangle $mask" "$dir/camera-masked.png"
    local area=$((w * h)) size="" diff=-1 left="" right="" bottom="" under="" found=""
    local deadline=$((SECONDS + 20))
    while ((SECONDS < deadline)); do
        sleep 0.3
        screenshot "$platform" "$dir/snapshot.png" || continue
        # The snapshot's pure blue, right of the preview.
        local box from=$((x + w + 4))
        box=$(convert "$dir/snapshot.png" -alpha off -crop "$((w * 3 / 2))x$((h + 8))+$from+$((y - 4))" +repage \
            -fuzz 2% -fill black +opaque blue -fill white -opaque blue -format '%@' info: 2>/dev/null) || continue
        [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || continue
        local bw=${BASH_REMATCH[1]} bh=${BASH_REMATCH[2]}
        local sx=$((from + BASH_REMATCH[3])) sy=$((y - 4 + BASH_REMATCH[4]))
        ((bw > w / 4)) || continue
        size="${bw}x${bh}"
        local rgb="%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]"
        left=$(convert "$dir/snapshot.png" -alpha off -crop "1x1+$((sx + w / 28))+$((sy + h / 4))" -format "$rgb" info:)
        right=$(convert "$dir/snapshot.png" -alpha off -crop "1x1+$((sx + w - 1 - w / 28))+$((sy + h / 4))" -format "$rgb" info:)
        bottom=$(convert "$dir/snapshot.png" -alpha off -crop "1x1+$((sx + w / 16))+$((sy + h - 1))" -format "$rgb" info:)
        under=$(convert "$dir/snapshot.png" -alpha off -crop "1x1+$((sx + w / 16))+$((sy + h + 1))" -format "$rgb" info:)
        if [[ $exact == exact ]]; then
            convert "$dir/snapshot.png" -alpha off -crop "${w}x${h}+$sx+$sy" +repage \
                -fill black -draw "rectangle $mask" "$dir/snapshot-masked.png"
            diff=$(differing "$dir/snapshot-masked.png" "$dir/camera-masked.png" 5%)
        fi
        found=yes
        break
    done
    cp "$dir/snapshot.png" "$outdir/live-$(basename "$dir")-snapshot.png" 2>/dev/null || true
    echo "  snapshot: blue ${size:-not found}; left $left, right $right, bottom $bottom, under it $under;" \
        "differs from the frame in $diff of $area pixels"
    check "[[ -n '$found' ]]" "a snapshot shows in the snapshot area"
    check "((${bw:-0} >= w - 2 && ${bw:-0} <= w))" "the snapshot fills the area's width $w (its blue spans $size)"
    check "dark_blue '$bottom' && ! dark_blue '$under'" \
        "the snapshot fills the area's height $h, no more (bottom $bottom, under it $under)"
    check "[[ '$left' =~ ^(1[5-9][0-9]|2[0-9][0-9]),(1[5-9][0-9]|2[0-9][0-9]),(1[5-9][0-9]|2[0-9][0-9])$ ]]" \
        "the snapshot's left shows the light grey first bar (not mirrored)"
    check "[[ '$right' =~ ^([0-6]?[0-9]),([0-6]?[0-9]),(1[5-9][0-9]|2[0-9][0-9])$ ]]" \
        "the snapshot's right shows the blue last bar (not mirrored)"
    if [[ $exact == exact ]]; then
        check "((diff >= 0 && diff * 500 <= area))" \
            "the snapshot is drawn at device pixels, as sharp as the frame: $diff of $area pixels differ"
    fi
}

cleanup_case() {
    kill "$app" 2>/dev/null && wait "$app" 2>/dev/null || true
    app=
    stop_servers
}

for c in "${cases[@]}"; do
    read -r name platform ratio view then <<<"$c"
    if ((${#wanted[@]} > 0)) && [[ ! " ${wanted[*]} " == *" $name "* ]]; then continue; fi
    run_case "$name" "$platform" "$ratio" "$view" "$then"
done
exit $fail
