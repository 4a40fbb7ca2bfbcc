#!/usr/bin/env bash
# A real LV2 host opens the plug-in's editor: jalv.gtk3 on a JACK server with its dummy
# driver, under a private X server, loads the plug-in from the build's bundle and embeds
# its X11 UI. The test sees the editor's own window, viewable (JUCE's window, of the
# editor's size and made by the plug-in's own X connection), and jalv's ports on the server.
# Usage: jalv-shows-editor.sh BUNDLE_FOLDER PLUGIN_URI EDITOR_WIDTH EDITOR_HEIGHT
set -euo pipefail
bundles=$(cd "$1" && pwd)
uri=$2 width=$3 height=$4

if [ ! -f "$bundles/Larkhelm.lv2/manifest.ttl" ]; then
    echo "FAIL: no LV2 bundle in $bundles; build the target Larkhelm_LV2 first" >&2
    exit 1
fi

work=$(mktemp -d /tmp/larkhelm-jalv-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    [ -n "${LARKHELM_KEEP_JALV:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# The plug-in reads its settings and token: from the test's own folder, no keyring.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
       XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime"
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export LV2_PATH="$bundles"

# A server of the test's own name, so that it never meets another JACK server.
export JACK_DEFAULT_SERVER="larkhelm-test-$$" JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
pids+=($!)
if ! jack_wait -w -t 30 >/dev/null; then
    echo "FAIL: the JACK server did not start"; cat "$work/jackd.log"; exit 1
fi

# An X server of its own: the window search must not find windows of other tests. The
# server picks a free display number itself and writes it once it takes connections, so
# no other server started at the same time can take the same number. Without -noreset it
# would reset when its last client leaves, and refuse connections while it does.
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
xdpyinfo >/dev/null 2>&1 || { echo "FAIL: Xvfb on $DISPLAY takes no connection"; cat "$work/xvfb.log"; exit 1; }

jalv.gtk3 --jack-name larkhelm-jalv "$uri" >"$work/jalv.log" 2>&1 </dev/null &
jalv_pid=$!
pids+=("$jalv_pid")

# The editor's window: one of exactly the editor's size, viewable, made by the plug-in's
# own X connection. JUCE opens a connection of its own, so the window's id lies in another
# client's id range than jalv's windows (the X server gives each client a range of 2^21
# ids); jalv's socket that holds the editor has the same size, but jalv's ids.
client_of() { echo $(( $1 >> 21 )); }
editor=""
for _ in $(seq "${LARKHELM_JALV_TRIES:-300}"); do
    if ! kill -0 "$jalv_pid" 2>/dev/null; then
        echo "FAIL: jalv ended before showing the editor"; cat "$work/jalv.log"; exit 1
    fi
    tree=$(xwininfo -root -tree 2>/dev/null || true)
    jalv_window=$(grep -m1 '("jalv' <<<"$tree" | awk '{print $1}' || true)
    if [ -n "$jalv_window" ]; then
        for id in $(grep -E "[[:space:]]${width}x${height}\+" <<<"$tree" | awk '{print $1}'); do
            [ "$(client_of "$id")" != "$(client_of "$jalv_window")" ] || continue
            if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then editor=$id; break; fi
        done
    fi
    [ -n "$editor" ] && break
    sleep 0.2
done

failed=0
if [ -z "$editor" ]; then
    echo "FAIL: no viewable ${width}x${height} window of the plug-in inside jalv's; windows:"
    xwininfo -root -tree
    cat "$work/jalv.log"
    failed=1
else
    echo "editor window: $(grep -m1 "^ *$editor " <<<"$tree")"
fi

# The plug-in runs, not just its window: jalv registered its audio ports for it.
ports=$(jack_lsp)
grep -q '^larkhelm-jalv:' <<<"$ports" || { echo "FAIL: no ports of jalv on the JACK server:"; echo "$ports"; failed=1; }

[ "$failed" = 0 ] && echo "PASS: jalv.gtk3 shows the plug-in's ${width}x${height} editor"
exit $failed
