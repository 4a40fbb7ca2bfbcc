#!/usr/bin/env bash
# Sets up the machine when needed, builds everything and runs every test headless:
# an X server (Xvfb) for the windows, and a private D-Bus session with an unlocked
# GNOME keyring for the token's protected storage. Nothing touches the real home
# folder, desktop or keyring: the tests point HOME and the XDG folders elsewhere.
#
# After the normal run the fuzz targets run for a bounded time, then the whole suite runs
# in an AddressSanitizer + UBSan build and the tests labelled "threads" in a
# ThreadSanitizer build. LARKHELM_QUICK=1 stops after the suite; LARKHELM_SANITIZERS=0
# leaves out the sanitizer runs.
set -euo pipefail
cd "$(dirname "$0")/.."

# Before anything is built: window-free code stays clear of the window and the processor.
bash scripts/check-layers.sh

bash scripts/setup.sh

# The sources follow .clang-format (clang-format 14 comes with the set-up).
bash scripts/check-format.sh

keyring_home=$(mktemp -d /tmp/larkhelm-keyring-XXXXXX)
trap 'rm -rf "$keyring_home"' EXIT

# Runs a command under Xvfb and a private D-Bus session with an unlocked keyring.
headless() {
    HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/.local/share" XDG_RUNTIME_DIR="$keyring_home" \
    LARKHELM_EXPECT_KEYRING=1 \
        xvfb-run -a -s "-screen 0 1280x1024x24" \
        dbus-run-session -- bash -c '
            echo -n larkhelm | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
            exec "$@"' headless "$@"
}

run_suite() {
    headless ctest --test-dir "$1" --output-on-failure --timeout 900 -j "${2:-${LARKHELM_TEST_JOBS:-1}}" "${@:3}"
}

scripts/build.sh --preset dev
run_suite build

if [ "${LARKHELM_QUICK:-0}" = 1 ]; then
    exit 0
fi

bash scripts/fuzz.sh

if [ "${LARKHELM_SANITIZERS:-1}" = 0 ]; then
    exit 0
fi

# Both sanitizer builds test against the normal build's local service. Their presets
# build only what the runs below use.

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# No leak is suppressed: every leak LeakSanitizer finds fails the run, in system libraries too.
scripts/build.sh --preset asan
# Two at a time: the instrumented tests spend most of their time waiting on the local
# service. The host tests (CTest label "host"), which click on windows, run alone after.
run_suite build-asan "${LARKHELM_SANITIZER_JOBS:-2}" --label-exclude '^host$'
# The instrumented module in an instrumented host: a sanitizer runtime preloaded into an
# uninstrumented host left glibc's locale lock deadlocked at the first text drawn.
run_suite build-asan 1 --label-regex '^host$'
unset ASAN_OPTIONS UBSAN_OPTIONS

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp"
# Every test that starts a thread carries the CTest label "threads" (the normal run above
# fails for one that does not), and this run takes exactly those.
scripts/build.sh --preset tsan
# Two at a time by default: each test is a process of its own, most of its time spent
# waiting on the local service, and TSan slows the rest several times over.
headless ctest --test-dir build-tsan --label-regex '^threads$' --output-on-failure --timeout 900 -j "${LARKHELM_SANITIZER_JOBS:-2}"
