#!/usr/bin/env bash
# Installs the Debian packages Quensel needs to build, run and test.
# Idempotent and silent when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format
  ccache  # the second build of the program in the tests takes its objects from the first
  clang libclang-rt-dev  # libFuzzer and its sanitizer runtimes, for `make fuzz`
  qt6-base-dev qt6-base-dev-tools
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools gstreamer1.0-x
  gstreamer1.0-plugins-ugly gstreamer1.0-pulseaudio  # recording: x264enc, the microphone
  gstreamer1.0-libav  # tests decode the recorded H.264 with GStreamer
  libturbojpeg0-dev libjpeg62-turbo-dev
  libpng-dev  # --snap FILE.png
  libxcb1-dev libxcb-shm0-dev
  libwayland-dev qt6-base-private-dev  # the video window's subsurface on Wayland
  libudev-dev
  libyuv-dev  # scales and converts the live picture's frames
  libpipewire-0.3-dev  # asks whether the PipeWire daemon answers before GStreamer's provider does
  libgtest-dev libgmock-dev
  xvfb xauth x11-utils imagemagick
  qt6-wayland weston  # Qt's Wayland platform, and a compositor the screenshot tests start
  gstreamer1.0-plugins-bad  # waylandsink, the reference of the Wayland preview benchmark
  xdotool openbox  # keys and a window manager (for full screen) in the large view's test
  v4l-utils
  # A PipeWire with WirePlumber, started by the tests themselves on a private D-Bus
  # session, and GStreamer's PipeWire plugin (as on today's desktops).
  pipewire pipewire-bin wireplumber gstreamer1.0-pipewire dbus-daemon
  fonts-dejavu-core
  desktop-file-utils appstream librsvg2-bin groff-base
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
