#!/bin/sh
# Compiler launcher: ccache with paths inside the repository rewritten relative to the
# build folder and the working folder left out of the hash, so that a clone elsewhere on
# the machine hits the entries an earlier build stored. One path, so JUCE passes it on
# to the build of its helper tool unchanged. The sloppiness lets it cache files compiled
# from a precompiled header (PrecompiledHeaders.cmake).
root=$(cd "$(dirname "$0")/.." && pwd)
CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=pch_defines,time_macros exec ccache "$@"
