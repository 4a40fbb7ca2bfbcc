#!/usr/bin/env bash
# The built bundle passes lv2_validate (sord_validate with the installed LV2 schemas)
# without an error or a warning, and says what a host shows of it: version 0.1.0 as
# lv2:minorVersion 1 and lv2:microVersion 0 (a minor version of 0 marks a development
# version), the project's homepage and a mailto: address for its maintainer, never the
# empty <> that stands for the file itself.
# Usage: validates.sh BUNDLE_FOLDER PLUGIN_URI VERSION HOMEPAGE EMAIL
set -euo pipefail
bundles=$(cd "$1" && pwd)
uri=$2 version=$3 homepage=$4 email=$5
bundle="$bundles/Larkhelm.lv2"

if [ ! -f "$bundle/manifest.ttl" ]; then
    echo "FAIL: no LV2 bundle in $bundles; build the target Larkhelm_LV2 first" >&2
    exit 1
fi

failed=0
fail() { echo "FAIL: $*"; failed=1; }

status=0
report=$(lv2_validate "$bundle"/*.ttl 2>&1) || status=$?
echo "$report" | tail -n 20
[ "$status" = 0 ] || fail "lv2_validate exits with $status"
grep -q '^Found 0 errors' <<<"$report" || fail "lv2_validate found errors"
if grep -q '^warning' <<<"$report"; then fail "lv2_validate warns"; fi

IFS=. read -r _ minor micro <<<"$version"
grep -Eq "lv2:minorVersion ${minor} ;" "$bundle/dsp.ttl" || fail "dsp.ttl has no lv2:minorVersion $minor"
grep -Eq "lv2:microVersion ${micro} ;" "$bundle/dsp.ttl" || fail "dsp.ttl has no lv2:microVersion $micro"
[ "$minor" != 0 ] || fail "a minor version of 0 marks a development version"
if grep -q '<>' "$bundle"/*.ttl; then fail "an empty URI <> in the bundle: $(grep -n '<>' "$bundle"/*.ttl)"; fi

info=$(LV2_PATH="$bundles" lv2info "$uri")
grep -Eq "^[[:space:]]*Author Homepage:[[:space:]]+${homepage}\$" <<<"$info" || fail "lv2info shows another homepage:"$'\n'"$info"
grep -Eq "^[[:space:]]*Author Email:[[:space:]]+mailto:${email}\$" <<<"$info" || fail "lv2info shows another e-mail:"$'\n'"$info"

[ "$failed" = 0 ] && echo "PASS: $bundle validates, version $version, maintainer $homepage, mailto:$email"
exit $failed
