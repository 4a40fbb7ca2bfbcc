#!/usr/bin/env bash
# Lilv finds the built bundle: lv2ls lists the plug-in's URI and nothing else, and
# lv2info reads its name and its X11 editor from the bundle's .ttl files.
# Usage: bundle-lists-plugin.sh BUNDLE_FOLDER PLUGIN_URI
set -euo pipefail
bundles=$(cd "$1" && pwd)
uri=$2

if [ ! -f "$bundles/Larkhelm.lv2/manifest.ttl" ]; then
    echo "FAIL: no LV2 bundle in $bundles; build the target Larkhelm_LV2 first" >&2
    exit 1
fi

export LV2_PATH="$bundles"

listed=$(lv2ls)
if [ "$listed" != "$uri" ]; then
    echo "FAIL: lv2ls listed:"; echo "$listed"; echo "expected only: $uri"
    exit 1
fi

info=$(lv2info "$uri")
check() {
    if ! grep -Eq "$1" <<<"$info"; then
        echo "FAIL: lv2info shows no line matching '$1':"; echo "$info"
        exit 1
    fi
}
check '^[[:space:]]*Name:[[:space:]]+Larkhelm$'
check '^[[:space:]]*Class:[[:space:]]+http://lv2plug.in/ns/extensions/ui#X11UI$'
check "^[[:space:]]*Bundle:[[:space:]]+file://$bundles/Larkhelm.lv2/\$"
echo "PASS: lv2ls lists $uri from $bundles"
