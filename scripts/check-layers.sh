#!/usr/bin/env bash
# Fails when window-free code reaches into the window or the processor: no file that the
# build compiles into larkhelm-core (the lists in Source/*/Sources.cmake and
# CoreSources.cmake that name larkhelm-core) includes anything from editor/ or
# processor/, nor JUCE's window modules. The linker holds the rest: larkhelm-render links
# the core alone. Prints each such include as file:line:text.
set -euo pipefail
cd "$(dirname "$0")/.."

core_files=()
for list in Source/*/Sources.cmake Source/*/CoreSources.cmake; do
    [ -f "$list" ] || continue
    grep -q 'target_sources(larkhelm-core' "$list" || continue
    while read -r file; do
        core_files+=("$file")
    done < <(grep -oE 'Source/[A-Za-z0-9_/]+\.(h|cpp)' "$list")
done

if [ ${#core_files[@]} -eq 0 ]; then
    echo "check-layers: found no files of larkhelm-core" >&2
    exit 1
fi

if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]*/)?(editor|processor)/|^[[:space:]]*#[[:space:]]*include[[:space:]]*<juce_(gui_basics|gui_extra|graphics|audio_processors|audio_utils|audio_devices)/' "${core_files[@]}"; then
    echo "check-layers: the includes above reach from window-free code into the window, the processor or JUCE's window modules" >&2
    exit 1
fi
