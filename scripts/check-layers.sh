#!/usr/bin/env bash
# Holds the include rules that the linker cannot see. (Window code called from the
# window-free core is the linker's: larkhelm-core-tests links the whole core without
# JUCE's drawing and window modules, so such a call fails to link.)
#
# - Source/service/ is in rooms, each using only itself and the rooms before it in this
#   order: threads, text, audiofile, storage, net, api, track. Nothing in service/ includes catalogue/,
#   editor/, processor/ or look/.
# - The catalogue's window-free files (Source/catalogue/CoreSources.cmake) include
#   nothing of editor/, processor/ or look/.
# - look/ includes nothing of ours outside look/.
# - processor/ includes editor/ in one place only: where the processor creates its editor.
#
# Prints each include that breaks a rule as file:line:text.
set -euo pipefail
cd "$(dirname "$0")/.."

rooms=(threads text audiofile storage net api track)
failed=0

# Prints the includes of our own folders in the given files that match the pattern.
includes_of() {
    local pattern="$1"
    shift
    [ $# -gt 0 ] || return 0
    grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($pattern)/" "$@" || true
}

report() {
    local found="$1" rule="$2"
    if [ -n "$found" ]; then
        echo "$found"
        echo "check-layers: $rule" >&2
        failed=1
    fi
}

for room in "${rooms[@]}"; do
    if [ ! -d "Source/service/$room" ]; then
        echo "check-layers: Source/service/$room is missing" >&2
        exit 1
    fi
done

stray=$(find Source/service -mindepth 1 -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \))
report "$stray" "service/ keeps its files in its rooms (${rooms[*]})"

# Each room: the rooms after it are above it.
for ((i = 0; i < ${#rooms[@]}; i++)); do
    above=("${rooms[@]:i+1}")
    [ ${#above[@]} -gt 0 ] || continue
    pattern="service/($(IFS='|'; echo "${above[*]}"))"
    mapfile -t files < <(find "Source/service/${rooms[i]}" -name '*.h' -o -name '*.cpp')
    report "$(includes_of "$pattern" "${files[@]}")" \
        "service/${rooms[i]}/ uses only itself and the rooms before it (${rooms[*]})"
done

mapfile -t service_files < <(find Source/service -name '*.h' -o -name '*.cpp')
report "$(includes_of 'catalogue|editor|processor|look' "${service_files[@]}")" \
    "service/ never uses catalogue/, editor/, processor/ or look/"

mapfile -t catalogue_core < <(grep -oE '[A-Za-z0-9_]+\.(h|cpp)' Source/catalogue/CoreSources.cmake | sed 's#^#Source/catalogue/#')
if [ ${#catalogue_core[@]} -eq 0 ]; then
    echo "check-layers: found no window-free files of catalogue/" >&2
    exit 1
fi
report "$(includes_of 'editor|processor|look' "${catalogue_core[@]}")" \
    "the catalogue's window-free files never use editor/, processor/ or look/"

mapfile -t look_files < <(find Source/look -name '*.h' -o -name '*.cpp')
report "$(includes_of 'service|catalogue|editor|processor' "${look_files[@]}")" \
    "look/ uses nothing of ours outside look/"

mapfile -t processor_files < <(find Source/processor -name '*.h' -o -name '*.cpp' ! -name LarkhelmProcessor.cpp)
report "$(includes_of 'editor' "${processor_files[@]}")" \
    "processor/ includes editor/ only in LarkhelmProcessor.cpp, which creates the editor"

exit $failed
