#!/usr/bin/env bash
# The live picture on real screens: the real program runs with a test camera showing
# colour bars on a virtual X server at device pixel ratios 1, 1.5 and 2, and natively on
# a headless Weston at output scales 1 and 2. For each case the screen is taken twice
# (by the X server, or by Weston's own screenshooter) and checked:
#   - the video area holds the bars at the window's device pixels, compared pixel by
#     pixel with the same camera frame scaled to that size: right way up, not mirrored,
#     filling the area exactly (the pixels just outside it are not the picture's);
#   - the picture moves: the two screenshots differ in the bars' noise corner (bottom
#     right), which changes every frame, and nowhere else in the picture.
# The screenshots are kept for a person to look at.
#
#   LivePictureScreenshotTest.sh QUENSEL_BINARY SCREENSHOT_DIR [CASE...]
set -euo pipefail

# name        platform  ratio (QT_SCALE_FACTOR on X, the output's scale on Weston)
readonly cases=(
    "x11-1      xcb       1"
    "x11-1.5    xcb       1.5"
    "x11-2      xcb       2"
    "wayland-1  wayland   1"
    "wayland-2  wayland   2"
)
readonly camera="ScreenCam"
# The video area inside the preview's border, in logical pixels (4830 twips at 96 DPI
# less the border), and the camera frame it shows.
readonly area_w=320 area_h=240
readonly frame_w=640 frame_h=480
readonly wait_seconds=60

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
        import -window root "$2" 2>/dev/null
    else
        # The screenshooter names its file by the second: one folder a shot.
        local dir="$work/shooter"
        rm -rf "$dir" && mkdir -p "$dir"
        (cd "$dir" && timeout 10 weston-screenshooter >/dev/null 2>&1) || return 1
        mv "$dir"/*.png "$2" 2>/dev/null
    fi
}

# ---- The picture ----

# The camera frame scaled to WxH as the program scales it, as a PNG.
reference() { # w h file
    gst-launch-1.0 -q videotestsrc num-buffers=1 pattern=smpte \
        ! "video/x-raw,format=YUY2,width=$frame_w,height=$frame_h" ! videoscale ! videoconvert \
        ! "video/x-raw,format=BGRx,width=$1,height=$2" ! filesink location="$work/ref.raw"
    convert -size "$1x$2" -depth 8 "bgra:$work/ref.raw" -alpha off "$3"
}

# The top-left corner of the picture. The bars' pure blue is seen nowhere else on the
# screen and reaches three edges of the picture: the top and right (the last bar), the
# left (the first block of the band under the bars). Prints "X Y" or nothing.
find_picture() { # file
    local box
    box=$(convert "$1" -alpha off -fuzz 2% -fill black +opaque blue -fill white -opaque blue \
        -format '%@' info: 2>/dev/null) || return 0
    if [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] &&
        ((BASH_REMATCH[1] > 10 && BASH_REMATCH[2] > 10)); then
        echo "${BASH_REMATCH[3]} ${BASH_REMATCH[4]}"
    fi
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
fail=0
check() { # condition message
    if ! eval "$1"; then
        echo "  FAILED: $2 ($1)"
        fail=1
    fi
}

run_case() { # name platform ratio
    local name=$1 platform=$2 ratio=$3
    echo "== $name"
    if [[ $platform == xcb ]]; then start_x "$ratio"; else start_weston "$ratio"; fi
    local dir="$work/$name"
    mkdir -p "$dir"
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
    local area=$((w * h)) noise_area=$(((w - nx) * (h - ny)))
    reference "$w" "$h" "$dir/reference.png"
    convert "$dir/reference.png" -fill black -draw "rectangle $noise" "$dir/reference-masked.png"

    # Bounded wait until the whole picture is there.
    local found="" diff=-1 x y deadline=$((SECONDS + wait_seconds))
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
        "the video area shows the bars at ${w}x${h}, upright and not mirrored: $diff of $area pixels differ"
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
    local right below
    right=$(convert "$dir/shot1.png" -alpha off -format "%[pixel:p{$((x + w + 1)),$((y + h / 4))}]" info:)
    below=$(convert "$dir/shot1.png" -alpha off -format "%[pixel:p{$((x + w / 16)),$((y + h + 1))}]" info:)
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
    cleanup_case
}

cleanup_case() {
    kill "$app" 2>/dev/null && wait "$app" 2>/dev/null || true
    app=
    stop_servers
}

for c in "${cases[@]}"; do
    read -r name platform ratio <<<"$c"
    if ((${#wanted[@]} > 0)) && [[ ! " ${wanted[*]} " == *" $name "* ]]; then continue; fi
    run_case "$name" "$platform" "$ratio"
done
exit $fail
