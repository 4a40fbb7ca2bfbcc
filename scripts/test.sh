#!/usr/bin/env bash
# Sets up the machine when needed, builds everything and runs every test headless:
# an X server (Xvfb) for the windows, and a private D-Bus session with an unlocked
# GNOME keyring for the token's protected storage. Nothing touches the real home
# folder, desktop or keyring: the tests point HOME and the XDG folders elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
scripts/build.sh

export LARKHELM_EXPECT_KEYRING=1
keyring_home=$(mktemp -d /tmp/larkhelm-keyring-XXXXXX)
trap 'rm -rf "$keyring_home"' EXIT

run_ctest() {
    cd build
    ctest --output-on-failure --timeout 600 -j "${LARKHELM_TEST_JOBS:-2}" "$@"
}
export -f run_ctest

# The keyring daemon keeps its files under the private HOME given here only.
HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/.local/share" XDG_RUNTIME_DIR="$keyring_home" \
    xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- bash -c '
        echo -n larkhelm | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
        export HOME="'"$HOME"'"
        run_ctest "$@"' run-tests "$@"
