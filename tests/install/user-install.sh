#!/usr/bin/env bash
# The install's component "user" (what scripts/install.sh asks for) into a stand-in home
# folder puts exactly the user layout there: the VST3 in .vst3, the LV2 in .lv2, the app
# as larkhelm (and larkhelm-render when built) in .local/bin, the desktop entry, the icon
# and the manual pages in .local/share; the desktop entry starts the app by its full path;
# and Lilv loads the installed LV2 bundle.
# Usage: user-install.sh CMAKE BUILD_DIR HAS_RENDER(0|1) PLUGIN_URI
set -euo pipefail
cmake=$1 build=$2 has_render=$3 uri=$4

work=$(mktemp -d /tmp/larkhelm-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
home="$work/home"

"$cmake" --install "$build" --component user --prefix "$home" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

expected=(
    .vst3/Larkhelm.vst3/Contents/x86_64-linux/Larkhelm.so
    .lv2/Larkhelm.lv2/libLarkhelm.so
    .lv2/Larkhelm.lv2/manifest.ttl
    .lv2/Larkhelm.lv2/dsp.ttl
    .lv2/Larkhelm.lv2/ui.ttl
    .local/bin/larkhelm
    .local/share/applications/larkhelm.desktop
    .local/share/icons/hicolor/scalable/apps/larkhelm.svg
    .local/share/man/man1/larkhelm.1.gz
)
programs=(.local/bin/larkhelm)
if [ "$has_render" = 1 ]; then
    programs+=(.local/bin/larkhelm-render)
    expected+=(.local/share/man/man1/larkhelm-render.1.gz)
fi
expected+=("${programs[@]:1}")

diff -u <(printf '%s\n' "${expected[@]}" | sort) <(cd "$home" && find . -type f -printf '%P\n' | sort) \
    || { echo "FAIL: the user install holds other files than expected (- expected, + installed)"; exit 1; }

for program in "${programs[@]}"; do
    [ -x "$home/$program" ] || { echo "FAIL: $program is not executable"; exit 1; }
done

exec_line=$(grep '^Exec=' "$home/.local/share/applications/larkhelm.desktop")
[ "$exec_line" = "Exec=$home/.local/bin/larkhelm" ] \
    || { echo "FAIL: the desktop entry's '$exec_line' does not name $home/.local/bin/larkhelm"; exit 1; }

listed=$(LV2_PATH="$home/.lv2" lv2ls)
[ "$listed" = "$uri" ] || { echo "FAIL: lv2ls on the installed bundle listed '$listed', expected $uri"; exit 1; }

echo "PASS: user install of ${#expected[@]} files under $home"
