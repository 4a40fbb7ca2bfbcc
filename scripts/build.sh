#!/usr/bin/env bash
# Builds into ./build (configuring it when needed). Several shells may call this at
# once: a lock keeps their ninja runs apart. Extra arguments go to cmake --build,
# for instance --target larkhelm-tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${LARKHELM_BUILD_DIR:-build}"
exec 9>"/tmp/larkhelm-build-$(echo "$PWD/$build_dir" | md5sum | cut -c1-8).lock"
flock 9
if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${LARKHELM_BUILD_TYPE:-RelWithDebInfo}" ${LARKHELM_CMAKE_ARGS:-}
fi
cmake --build "$build_dir" "$@"
