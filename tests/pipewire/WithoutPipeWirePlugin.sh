#!/usr/bin/env bash
# Runs a test command as on a machine without PipeWire's GStreamer plugin: GStreamer
# loads its plugins from a private folder holding every installed plugin but PipeWire's,
# and keeps its registry in a private file. The command must pass there as it does with
# the plugin, so the suite's result does not depend on whether it is installed.
#
#   WithoutPipeWirePlugin.sh --prepare DIR     makes the plugin folder and registry in DIR
#   WithoutPipeWirePlugin.sh DIR COMMAND [ARGS...]
#
# The registry is made once (it takes GStreamer a while to look at every plugin) and
# shared by the commands.
set -euo pipefail

if [[ "$1" == "--prepare" ]]; then
    work=$2
    system_dir=$(pkg-config --variable=pluginsdir gstreamer-1.0 2>/dev/null ||
                 echo /usr/lib/x86_64-linux-gnu/gstreamer-1.0)
    rm -rf "$work"
    mkdir -p "$work/plugins"
    for plugin in "$system_dir"/*.so; do
        [[ $(basename "$plugin") == libgstpipewire.so ]] || ln -s "$plugin" "$work/plugins/"
    done
    shift 2
    set -- "$work" true
fi
work=$1
shift
export GST_PLUGIN_SYSTEM_PATH_1_0="$work/plugins" GST_PLUGIN_SYSTEM_PATH="$work/plugins"
export GST_PLUGIN_PATH_1_0="" GST_PLUGIN_PATH=""
export GST_REGISTRY_1_0="$work/registry.bin" GST_REGISTRY="$work/registry.bin"
unset GST_PLUGIN_FEATURE_RANK

# The plugin is really gone: neither its source element nor its device provider is there.
if gst-inspect-1.0 pipewiresrc >/dev/null 2>&1 ||
   gst-inspect-1.0 pipewiredeviceprovider >/dev/null 2>&1; then
    echo "PipeWire's GStreamer plugin is still found"
    exit 1
fi
# The other plugins the tests use still are.
gst-inspect-1.0 v4l2src >/dev/null && gst-inspect-1.0 videotestsrc >/dev/null
"$@"
