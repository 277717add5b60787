#!/usr/bin/env bash
# Runs a command as a client of a headless Weston of its own, as xvfb-run does for X: a
# private runtime folder and socket, the screenshooter offered (--debug), Qt's Wayland
# platform chosen. The compositor goes when the command ends; its status is the command's.
#
#   weston-run.sh COMMAND [ARG...]
set -euo pipefail

runtime=$(mktemp -d)
weston=
cleanup() {
    [[ -n "$weston" ]] && kill "$weston" 2>/dev/null && wait "$weston" 2>/dev/null || true
    rm -rf "$runtime"
}
trap cleanup EXIT
chmod 0700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
weston --backend=headless-backend.so --use-pixman --debug --socket=quensel-test \
    --width=1024 --height=768 >"$runtime/weston.log" 2>&1 &
weston=$!
for _ in $(seq 100); do [[ -S "$runtime/quensel-test" ]] && break; sleep 0.1; done
if [[ ! -S "$runtime/quensel-test" ]]; then
    echo "weston-run: weston did not start:" >&2
    cat "$runtime/weston.log" >&2
    exit 1
fi
unset DISPLAY
status=0
WAYLAND_DISPLAY=quensel-test QT_QPA_PLATFORM=wayland "$@" || status=$?
exit "$status"
