#!/usr/bin/env bash
# Runs a command with the simulated V4L2 cameras where a real camera would be:
#
#   run-with-sim.sh LIBV4L2SIM.so COMMAND [ARGS...]
#
# In a private mount namespace, tmpfs is mounted over /sys/class and /sys/dev and the
# devices of $V4L2SIM_CONFIG (when set) get their sysfs entries, so libudev (and with it
# GStreamer's device monitor) and v4l-utils find them; the preload library answers the
# calls on their device nodes. Tests may add devices of their own while they run: they
# are root in the namespace, and /sys/class is theirs.
#
# Without the rights for a mount namespace the command runs as it is, without the
# simulated cameras; tests that need them then skip themselves.
set -euo pipefail

lib=$(readlink -f "$1")
shift

if [[ "${1:-}" == "--inside" ]]; then
    shift
    mount -t tmpfs -o mode=755 v4l2sim /sys/class
    mount -t tmpfs -o mode=755 v4l2sim /sys/dev
    mkdir -p /sys/class/video4linux /sys/dev/char
    if [[ -n "${V4L2SIM_CONFIG:-}" ]]; then
        card=""
        node=""
        usb=""
        serial=""
        port=""
        add() {
            [[ -z "$node" ]] && return 0
            local n=${node#/dev/video} dir=/sys/class/video4linux/video${node#/dev/video}
            mkdir -p "$dir"
            {
                printf 'MAJOR=81\nMINOR=%s\nDEVNAME=video%s\n' "$n" "$n"
                # With what udev's V4L2 rule adds, which PipeWire's V4L2 monitor reads.
                printf 'ID_V4L_VERSION=2\nID_V4L_PRODUCT=%s\nID_V4L_CAPABILITIES=:capture:\n' \
                    "${card:-Simulated Camera}"
                [[ -n "$usb" ]] &&
                    printf 'ID_BUS=usb\nID_VENDOR_ID=%s\nID_MODEL_ID=%s\n' "${usb%%:*}" "${usb#*:}"
                [[ -n "$serial" ]] && printf 'ID_SERIAL_SHORT=%s\n' "$serial"
                [[ -n "$port" ]] && printf 'ID_PATH=%s\n' "$port"
                true
            } > "$dir/uevent"
            printf '%s\n' "${card:-Simulated Camera}" > "$dir/name"
            printf '81:%s\n' "$n" > "$dir/dev"
            ln -s /sys/class/video4linux "$dir/subsystem"
            ln -s "$dir" "/sys/dev/char/81:$n"
        }
        while IFS= read -r line || [[ -n "$line" ]]; do
            line=${line%%#*}
            case "$line" in
                device=*) add; node=${line#device=}; node=${node// /}; card="" usb="" serial="" port="" ;;
                card=*) card=${line#card=} ;;
                usb=*) usb=${line#usb=} ;;
                serial=*) serial=${line#serial=} ;;
                port=*) port=${line#port=} ;;
            esac
        done < "$V4L2SIM_CONFIG"
        add
    fi
    export SYSTEMD_DEVICE_VERIFY_SYSFS=0
    export V4L2SIM_ACTIVE=1
    # v4l2src talks to the device itself, not through libv4l2 (whose calls bypass libc).
    unset GST_V4L2_USE_LIBV4L2
    # A sanitizer runtime would otherwise insist on coming first.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
    export LD_PRELOAD="$lib${LD_PRELOAD:+:$LD_PRELOAD}"
    exec "$@"
fi

if [[ $(id -u) -eq 0 ]] && unshare -m --propagation private true 2>/dev/null; then
    exec unshare -m --propagation private "$0" "$lib" --inside "$@"
fi
echo "run-with-sim: no mount namespace here; running without simulated cameras" >&2
exec "$@"
