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

# A prefix that needs quoting reads back as the path under the desktop entry rules: the
# value is an escaped string (\\ stands for \), then one argument in double quotes in
# which \", \`, \$ and \\ stand for the character.
spaced="/opt/Larkhelm \"Studio\" \$HOME"
DESTDIR="$work/spaced" "$cmake" --install "$build" --prefix "$spaced" >"$work/spaced.log" \
    || { cat "$work/spaced.log"; exit 1; }
entry="$work/spaced$spaced/share/applications/larkhelm.desktop"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "invalid desktop entry for the prefix '$spaced'"
fi
read_back=$(python3 - "$entry" <<'PY'
import re, sys
line = next(l for l in open(sys.argv[1], encoding="utf-8") if l.startswith("Exec="))
value = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), m.group(1)) if m.group(1) != "\\" else "\\", line[5:].rstrip("\n"))
match = re.fullmatch(r'"((?:[^"\\`$]|\\["`$\\])*)"', value)
print(re.sub(r'\\(["`$\\])', r"\1", match.group(1)) if match else "(not one quoted argument: " + value + ")")
PY
)
[ "$read_back" = "$spaced/bin/larkhelm" ] || fail "the Exec line for the prefix '$spaced' reads back as '$read_back'"

[ "$failed" = 0 ] && echo "PASS: system install of ${#expected[@]} files under DESTDIR/usr"
exit $failed
