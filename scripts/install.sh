#!/usr/bin/env bash
# Builds what an install needs and installs Larkhelm for the current user: the VST3 in
# ~/.vst3, the LV2 in ~/.lv2, the app as larkhelm (and larkhelm-render) in ~/.local/bin,
# the desktop entry, icon and manual pages in ~/.local/share. Binaries are stripped on
# the way.
#
# It builds in a folder of its own (build-install, the "install" preset) without tests,
# benchmarks or the local service, so only the build dependencies are needed. This user
# layout is the component "user"; a plain `cmake --install` (and the Debian package) give
# the system layout under a prefix such as /usr instead.
# Another prefix: scripts/install.sh --prefix DIR (passed on to cmake --install).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh --preset install
cmake --install build-install --strip --component user --prefix "$HOME" "$@"
