#!/usr/bin/env bash
# CPack builds the Debian package from the finished build: it is named larkhelm with the
# project's version, holds the system layout under /usr and nothing else, takes its
# dependencies from dpkg-shlibdeps plus the X libraries JUCE opens with dlopen, its LV2
# bundle loads in Lilv once unpacked, its desktop entry is valid and starts
# /usr/bin/larkhelm, hardening-check passes on every program and module in it, and
# lintian finds no error and no warning but initial-upload-closes-no-bugs (which only
# concerns uploads to Debian's own archive).
# Usage: debian-package.sh CPACK BUILD_DIR VERSION HAS_RENDER(0|1) PLUGIN_URI
set -euo pipefail
cpack=$1 build=$2 version=$3 has_render=$4 uri=$5

work=$(mktemp -d /tmp/larkhelm-package-XXXXXX)
trap 'rm -rf "$work"' EXIT

(cd "$build" && "$cpack" -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }

arch=$(dpkg --print-architecture)
deb="$work/out/larkhelm_${version}-1_${arch}.deb"
[ -f "$deb" ] || { echo "FAIL: no $deb; CPack wrote:"; ls -R "$work/out"; exit 1; }

failed=0
fail() { echo "FAIL: $*"; failed=1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = larkhelm ] || fail "package name $(field Package)"
[ "$(field Version)" = "${version}-1" ] || fail "version $(field Version), expected ${version}-1"
depends=$(field Depends)
# Each entry of Depends is a package name, maybe with a version in brackets.
depends_names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for library in libc6 libx11-6 libxext6 libxcursor1 libxinerama1 libxrender1 libxrandr2; do
    grep -qx "$library" <<<"$depends_names" || fail "Depends lacks $library: '$depends'"
done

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
binaries=(
    usr/bin/larkhelm
    usr/lib/vst3/Larkhelm.vst3/Contents/x86_64-linux/Larkhelm.so
    usr/lib/lv2/Larkhelm.lv2/libLarkhelm.so
)
if [ "$has_render" = 1 ]; then
    expected+=(usr/bin/larkhelm-render usr/share/man/man1/larkhelm-render.1.gz)
    binaries+=(usr/bin/larkhelm-render)
fi

# dpkg-deb -c lists "perm owner size date time ./path"; folders end in /.
files=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./||' | sort)
diff -u <(printf '%s\n' "${expected[@]}" | sort) <(echo "$files") \
    || fail "the package holds other files than expected (- expected, + packaged)"

dpkg-deb -x "$deb" "$work/root"

listed=$(LV2_PATH="$work/root/usr/lib/lv2" lv2ls)
[ "$listed" = "$uri" ] || fail "lv2ls on the packaged bundle listed '$listed', expected $uri"

newest=$(zcat "$work/root/usr/share/doc/larkhelm/changelog.Debian.gz" | head -n1)
[[ "$newest" == "larkhelm (${version}-1) "* ]] || fail "the changelog's newest entry is '$newest'"

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$work/root/usr/share/applications/larkhelm.desktop" || fail "invalid desktop entry"
fi
exec_line=$(grep '^Exec=' "$work/root/usr/share/applications/larkhelm.desktop")
[ "$exec_line" = "Exec=/usr/bin/larkhelm" ] || fail "the desktop entry says '$exec_line', expected Exec=/usr/bin/larkhelm"

# Stack protector, fortified functions, full RELRO, immediate binding, and PIE for the
# programs (the modules are shared libraries, which hardening-check does not count).
# Control flow protection is not asked for: Debian 12's C start files (Scrt1.o, crti.o)
# carry no IBT/SHSTK marking, so the linker can mark no program built on it.
for binary in "${binaries[@]}"; do
    if ! hardening-check --nocfprotection "$work/root/$binary" >"$work/hardening.log" 2>&1; then
        cat "$work/hardening.log"
        fail "hardening-check fails on $binary"
    fi
done

lintian_status=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
echo "lintian (exit $lintian_status):"; cat "$work/lintian.log"
if [ "$lintian_status" != 0 ] || grep -q '^E: ' "$work/lintian.log"; then fail "lintian reports errors"; fi
unexpected=$(grep '^W: ' "$work/lintian.log" | grep -v ' initial-upload-closes-no-bugs' || true)
[ -z "$unexpected" ] || fail "lintian warns: $unexpected"

[ "$failed" = 0 ] && echo "PASS: $(basename "$deb"), ${#expected[@]} files"
exit $failed
