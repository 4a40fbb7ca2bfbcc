#!/usr/bin/env bash
# CPack builds the Debian package from the finished build: it is named larkhelm with the
# project's version, holds the system layout under /usr and nothing else, takes its
# dependencies from dpkg-shlibdeps, its LV2 bundle loads in Lilv once unpacked, its
# desktop entry is valid, and lintian finds no errors (its warnings are printed).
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
grep -q 'libc6' <<<"$(field Depends)" || fail "dependencies without libc6: '$(field Depends)'"

expected=(
    usr/lib/vst3/Larkhelm.vst3/Contents/x86_64-linux/Larkhelm.so
    usr/lib/lv2/Larkhelm.lv2/libLarkhelm.so
    usr/lib/lv2/Larkhelm.lv2/manifest.ttl
    usr/lib/lv2/Larkhelm.lv2/dsp.ttl
    usr/lib/lv2/Larkhelm.lv2/ui.ttl
    usr/bin/larkhelm
    usr/share/applications/larkhelm.desktop
    usr/share/icons/hicolor/scalable/apps/larkhelm.svg
    usr/share/doc/larkhelm/copyright
    usr/share/doc/larkhelm/changelog.Debian.gz
)
if [ "$has_render" = 1 ]; then expected+=(usr/bin/larkhelm-render); fi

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

lintian_status=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
echo "lintian (exit $lintian_status):"; cat "$work/lintian.log"
if [ "$lintian_status" != 0 ] || grep -q '^E: ' "$work/lintian.log"; then fail "lintian reports errors"; fi

[ "$failed" = 0 ] && echo "PASS: $(basename "$deb"), ${#expected[@]} files"
exit $failed
