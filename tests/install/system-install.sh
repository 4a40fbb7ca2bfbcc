#!/usr/bin/env bash
# A plain `cmake --install` with the prefix /usr, staged with DESTDIR as a package build
# does, gives the system layout: the VST3 in usr/lib/vst3, the LV2 in usr/lib/lv2, the
# programs in usr/bin, the desktop entry, icon, manual pages and documents in usr/share,
# and no folder starting with a dot anywhere. The desktop entry names /usr/bin/larkhelm,
# not the staging folder. A prefix with a space gets a quoted Exec line that the
# desktop's own parser reads back as the program.
# Usage: system-install.sh CMAKE BUILD_DIR HAS_RENDER(0|1)
set -euo pipefail
cmake=$1 build=$2 has_render=$3

work=$(mktemp -d /tmp/larkhelm-system-XXXXXX)
trap 'rm -rf "$work"' EXIT

failed=0
fail() { echo "FAIL: $*"; failed=1; }

DESTDIR="$work/stage" "$cmake" --install "$build" --prefix /usr >"$work/install.log" \
    || { cat "$work/install.log"; exit 1; }

expected=(
    usr/lib/vst3/Larkhelm.vst3/Contents/x86_64-linux/Larkhelm.so
    usr/lib/lv2/Larkhelm.lv2/libLarkhelm.so
    usr/lib/lv2/Larkhelm.lv2/manifest.ttl
    usr/lib/lv2/Larkhelm.lv2/dsp.ttl
    usr/lib/lv2/Larkhelm.lv2/ui.ttl
    usr/bin/larkhelm
    usr/share/applications/larkhelm.desktop
    usr/share/icons/hicolor/scalable/apps/larkhelm.svg
    usr/share/man/man1/larkhelm.1.gz
    usr/share/doc/larkhelm/copyright
    usr/share/doc/larkhelm/changelog.Debian.gz
)
if [ "$has_render" = 1 ]; then
    expected+=(usr/bin/larkhelm-render usr/share/man/man1/larkhelm-render.1.gz)
fi

diff -u <(printf '%s\n' "${expected[@]}" | sort) <(cd "$work/stage" && find . -type f -printf '%P\n' | sort) \
    || fail "the system install holds other files than expected (- expected, + installed)"

[ -d "$work/stage/usr/lib/vst3/Larkhelm.vst3" ] || fail "no usr/lib/vst3/Larkhelm.vst3"

hidden=$(cd "$work/stage" && find . -name '.*' ! -name . -printf '%P\n')
[ -z "$hidden" ] || fail "names starting with a dot: $hidden"

exec_line=$(grep '^Exec=' "$work/stage/usr/share/applications/larkhelm.desktop")
[ "$exec_line" = "Exec=/usr/bin/larkhelm" ] || fail "the desktop entry says '$exec_line', expected Exec=/usr/bin/larkhelm"

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$work/stage/usr/share/applications/larkhelm.desktop" || fail "invalid desktop entry"
fi

# A prefix that needs quoting: GLib's parser (as desktops use it) must read back the path.
spaced="/opt/Larkhelm \"Studio\" \$HOME"
DESTDIR="$work/spaced" "$cmake" --install "$build" --prefix "$spaced" >"$work/spaced.log" \
    || { cat "$work/spaced.log"; exit 1; }
entry="$work/spaced$spaced/share/applications/larkhelm.desktop"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "invalid desktop entry for the prefix '$spaced'"
fi
read_back=$(python3 - "$entry" <<'PY'
import sys, shlex, configparser
# The Exec value is first unescaped as a string (\\ becomes \), then split by the
# quoting rules, which are those of a POSIX shell's double quotes.
parser = configparser.RawConfigParser(interpolation=None)
parser.optionxform = str
parser.read(sys.argv[1])
value = parser["Desktop Entry"]["Exec"].replace("\\\\", "\\")
print(shlex.split(value)[0])
PY
)
[ "$read_back" = "$spaced/bin/larkhelm" ] || fail "the Exec line for the prefix '$spaced' reads back as '$read_back'"

[ "$failed" = 0 ] && echo "PASS: system install of ${#expected[@]} files under DESTDIR/usr"
exit $failed
