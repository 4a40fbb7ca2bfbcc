#!/usr/bin/env bash
# Builds one configuration of CMakePresets.json, configuring its folder when needed:
#   scripts/build.sh [--preset dev|install|asan|tsan|fuzz] [cmake --build arguments...]
# The default is dev, into ./build. Without --target a preset builds what its
# configuration is for (dev: everything; asan, tsan: what their test runs load).
# A first configure takes LARKHELM_BUILD_TYPE (the build type, RelWithDebInfo by default)
# and LARKHELM_CMAKE_ARGS (more cache settings). Several shells may call
# this at once: a lock keeps their ninja runs in one folder apart.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=dev
if [ "${1:-}" = --preset ]; then
    preset="${2:?usage: scripts/build.sh [--preset NAME] [cmake --build arguments...]}"
    shift 2
fi

case "$preset" in
    dev) build_dir=build ;;
    install|asan|tsan|fuzz) build_dir="build-$preset" ;;
    *) echo "build: unknown preset $preset (dev, install, asan, tsan or fuzz)" >&2; exit 2 ;;
esac

exec 9>"/tmp/larkhelm-build-$(echo "$PWD/$build_dir" | md5sum | cut -c1-8).lock"
flock 9
if [ ! -f "$build_dir/build.ninja" ]; then
    cmake --preset "$preset" ${LARKHELM_BUILD_TYPE:+"-DCMAKE_BUILD_TYPE=$LARKHELM_BUILD_TYPE"} ${LARKHELM_CMAKE_ARGS:-}
fi
cmake --build --preset "$preset" "$@"
