#!/usr/bin/env bash
# Fails when code that needs no window reaches into the window or the processor: no file
# of Source/service/ nor of the catalogue's window-free files includes anything from
# editor/ or processor/. Prints each such include as file:line:text.
set -euo pipefail
cd "$(dirname "$0")/.."

window_free=(Source/service)
for name in JsonToJuceReader CatalogueFetch AssetPaths CatalogueIds ArtistPictureCache PictureFile; do
    window_free+=(Source/catalogue/"$name".*)
done

if grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]*/)?(editor|processor)/' "${window_free[@]}"; then
    echo "check-layers: the includes above reach from window-free code into editor/ or processor/" >&2
    exit 1
fi
