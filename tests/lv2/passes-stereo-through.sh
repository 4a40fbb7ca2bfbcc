#!/usr/bin/env bash
# The LV2 plug-in, loaded by Lilv from the build's bundle, passes a stereo file through
# sample for sample: with one-frame blocks (as Lilv's lv2apply runs plug-ins), with
# blocks that do not divide the file, and with large ones. The two channels carry
# different tones, so a swap, a mix, a delay or silence on either shows.
# Usage: passes-stereo-through.sh LV2_APPLY BUNDLE_FOLDER PLUGIN_URI
set -euo pipefail
apply=$1
bundles=$(cd "$2" && pwd)
uri=$3

if [ ! -f "$bundles/Larkhelm.lv2/manifest.ttl" ]; then
    echo "FAIL: no LV2 bundle in $bundles; build the target Larkhelm_LV2 first" >&2
    exit 1
fi

work=$(mktemp -d /tmp/larkhelm-lv2-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The plug-in reads its settings on the way out: keep them in the test's own folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
export LV2_PATH="$bundles"

sox -n -r 44100 -c 2 -b 32 -e floating-point "$work/in.wav" synth 0.4 sine 440 sine 1250 gain -3
sox "$work/in.wav" -t f32 "$work/in.raw"

peak=$(sox "$work/in.wav" -n stat 2>&1 | awk '/^Maximum amplitude/ {print $3}')
if ! awk -v p="$peak" 'BEGIN { exit !(p > 0.5) }'; then
    echo "FAIL: the test tone came out silent (peak $peak)"
    exit 1
fi

failed=0
for block in 1 441 4096; do
    out="$work/out-$block.wav"
    "$apply" "$uri" "$work/in.wav" "$out" "$block"

    channels=$(soxi -c "$out")
    rate=$(soxi -r "$out")
    sox "$out" -t f32 "$work/out.raw"

    if [ "$channels" != 2 ] || [ "$rate" != 44100 ]; then
        echo "FAIL: blocks of $block: output has $channels channels at $rate Hz, expected 2 at 44100"
        failed=1
    elif ! cmp "$work/in.raw" "$work/out.raw"; then
        echo "FAIL: blocks of $block: the output's samples differ from the input's"
        failed=1
    else
        echo "PASS: blocks of $block: $(soxi -s "$out") stereo frames unchanged"
    fi
done
exit $failed
