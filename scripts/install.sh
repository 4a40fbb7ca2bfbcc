#!/usr/bin/env bash
# Builds what an install needs and installs Larkhelm for the current user: the VST3 in
# ~/.vst3, the LV2 in ~/.lv2, the app as larkhelm (and larkhelm-render) in ~/.local/bin,
# the desktop entry and icon in ~/.local/share. Binaries are stripped on the way.
# Another prefix: scripts/install.sh --prefix DIR (passed on to cmake --install).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh --target larkhelm-installables
cmake --install build --strip --prefix "$HOME" "$@"
