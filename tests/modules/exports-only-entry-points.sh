#!/usr/bin/env bash
# A plug-in module shares its host's process with other modules and libraries, so the
# only symbols it may export are its format's entry points. Anything else it exports (a
# JUCE class, a HarfBuzz function, a class of ours) can be bound by the dynamic linker to
# another module's copy, or bind that module's calls to ours.
# Allowed besides the entry points: the linker's own markers, and the C++ library's
# template instances (std::…), which every module instantiates alike.
# Usage: exports-only-entry-points.sh MODULE ENTRY_POINT...
set -euo pipefail
module=$1
shift

if [ ! -f "$module" ]; then
    echo "FAIL: no module at $module"
    exit 1
fi

exported=$(nm -D --defined-only "$module" | awk '{print $3}')
if [ -z "$exported" ]; then
    echo "FAIL: $module exports nothing"
    exit 1
fi

failed=0
for entry in "$@"; do
    if ! grep -qxF "$entry" <<<"$exported"; then
        echo "FAIL: $module does not export its entry point $entry"
        failed=1
    fi
done

allowed_entries=$(printf '%s\n' "$@" __bss_start _edata _end)
library_instance='^((typeinfo|typeinfo name|vtable|VTT|guard variable|construction vtable) for )?(std|__gnu_cxx)::|^(std|__gnu_cxx)::[A-Za-z_:]+(<.*>)? (std|__gnu_cxx)::'
others=$(grep -vxF "$allowed_entries" <<<"$exported" | c++filt | grep -vE "$library_instance" || true)
if [ -n "$others" ]; then
    echo "FAIL: $module exports $(wc -l <<<"$others") symbols beyond its entry points, among them:"
    head -20 <<<"$others"
    failed=1
fi

[ "$failed" = 0 ] && echo "PASS: $module exports its entry points ($*) and the C++ library's template instances alone"
exit $failed
