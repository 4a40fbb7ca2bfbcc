#!/usr/bin/env bash
# Installs everything Larkhelm needs to build and test on Debian 12 and brings
# JUCE 8.0.6 from Debian's source package into a cache folder outside the clone.
# Safe to run again: packages already present and an unpacked JUCE tree are reused.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config dpkg-dev git xz-utils
    libasound2-dev libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
    libxrandr-dev libxrender-dev libpng-dev libjpeg-dev zlib1g-dev
    libflac-dev libvorbis-dev
    libsecret-1-dev libsodium-dev libcpp-httplib-dev librubberband-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth libxtst6 dbus gnome-keyring
    lame curl
    lilv-utils liblilv-dev libsndfile1-dev sox lintian desktop-file-utils devscripts
    lv2-dev sordi jalv jackd2 xdotool x11-utils
    clang-14 libclang-rt-14-dev clang-format-14
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cache_root="${LARKHELM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/larkhelm}"
juce_tree="$cache_root/juce-8.0.6"
if [ -f "$juce_tree/CMakeLists.txt" ] && [ -f "$juce_tree/.larkhelm-complete" ]; then
    echo "setup: JUCE tree present at $juce_tree"
    exit 0
fi

work="$cache_root/apt-src"
rm -rf "$work" "$juce_tree"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"

mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' | awk '$2=="bookworm"{print $1; exit}')
if [ -z "$mirror" ]; then mirror="http://deb.debian.org/debian/"; fi
echo "deb-src $mirror trixie main" > "$work/sources.list"

apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
          -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
apt-get "${apt_opts[@]}" update -qq
(cd "$work/download" && apt-get "${apt_opts[@]}" source --download-only juce=8.0.6+ds-2)

echo "4126ec8066866a1ccbc9cdd2beac712fd51e55ac7f24d8fdc45077b187a358ef  $work/download/juce_8.0.6+ds.orig.tar.xz" | sha256sum -c -
dpkg-source -x "$work/download/juce_8.0.6+ds-2.dsc" "$juce_tree"
touch "$juce_tree/.larkhelm-complete"
rm -rf "$work"
echo "setup: JUCE unpacked at $juce_tree"
