#!/usr/bin/env bash
# Sets up the machine when needed, builds everything and runs every test headless:
# an X server (Xvfb) for the windows, and a private D-Bus session with an unlocked
# GNOME keyring for the token's protected storage. Nothing touches the real home
# folder, desktop or keyring: the tests point HOME and the XDG folders elsewhere.
#
# After the normal run the fuzz targets run for a bounded time, then the whole suite runs
# in an AddressSanitizer + UBSan build and the tests labelled "threads" in a
# ThreadSanitizer build. LARKHELM_QUICK=1 stops after the suite; LARKHELM_SANITIZERS=0
# leaves out the sanitizer runs. Each step's time is printed at the end.
#
# Most of a test's time is spent waiting on the local service, so the later builds run
# at a low priority while the normal suite runs, and the fuzz targets while the
# AddressSanitizer suite runs. Each suite has an X server, a D-Bus session and a keyring
# of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

started=$SECONDS
step_started=$SECONDS
step_times=()
# Ends the step named, noting its time.
step_done() {
    step_times+=("$(printf '%5d s  %s' $((SECONDS - step_started)) "$1")")
    step_started=$SECONDS
}
print_step_times() {
    [ ${#step_times[@]} -gt 0 ] || return 0
    echo "test: time per step"
    printf '  %s\n' "${step_times[@]}"
    echo "test: $((SECONDS - started)) s in all"
}

# Before anything is built: the include rules the linker cannot see.
bash scripts/check-layers.sh

bash scripts/setup.sh

# The sources follow .clang-format (clang-format 14 comes with the set-up).
bash scripts/check-format.sh
step_done "set-up and checks"

work=$(mktemp -d /tmp/larkhelm-test-XXXXXX)
cleanup() {
    local status=$?
    # Whatever still runs in the background goes with the run.
    jobs -p | xargs -r kill 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
    print_step_times
    exit $status
}
trap cleanup EXIT

# Runs a command under its own Xvfb and a private D-Bus session with an unlocked keyring
# in a folder of its own. The first argument is the X display to look for a free one
# from, so that suites started at once do not race for the same display.
headless() {
    local display_from=$1
    shift
    local home
    home=$(mktemp -d "$work/session-XXXXXX")
    HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home" \
    LARKHELM_EXPECT_KEYRING=1 \
        xvfb-run -a -n "$display_from" -s "-screen 0 1280x1024x24" \
        dbus-run-session -- bash -c '
            echo -n larkhelm | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
            exec "$@"' headless "$@"
}

# run_suite DISPLAY BUILD_DIR JOBS [ctest arguments...]
run_suite() {
    headless "$1" ctest --test-dir "$2" --output-on-failure --timeout 900 -j "$3" "${@:4}"
}

# Runs a build in the background at a low priority, its output in a log that is shown
# when it fails.
background_build() {
    local log="$work/$1.log"
    shift
    (
        trap - EXIT
        nice -n 15 "$@" > "$log" 2>&1 || { echo "test: background build failed: $*" >&2; cat "$log" >&2; exit 1; }
    ) &
}

# A build folder this run configures keeps line tables only (see cmake/Sanitizers.cmake).
export LARKHELM_CMAKE_ARGS="${LARKHELM_CMAKE_ARGS:-} -DLARKHELM_LINE_TABLES_ONLY=ON"
scripts/build.sh --preset dev
step_done "dev build"

sanitizers=1
if [ "${LARKHELM_QUICK:-0}" = 1 ] || [ "${LARKHELM_SANITIZERS:-1}" = 0 ]; then
    sanitizers=0
fi

# Both sanitizer builds test against the normal build's local service; the ASan build
# links its JUCE libraries too. Their presets build only what the runs below use.
later_builds=""
if [ "${LARKHELM_QUICK:-0}" != 1 ]; then
    if [ "$sanitizers" = 1 ]; then
        background_build later-builds bash -c \
            'scripts/fuzz.sh --build-only && scripts/build.sh --preset asan && scripts/build.sh --preset tsan'
    else
        background_build later-builds scripts/fuzz.sh --build-only
    fi
    later_builds=$!
fi

# Several at a time: each test has its own sandbox home, keyring entry and service. The
# host tests (CTest label "host"), which move the pointer and click on windows, run alone
# after the rest.
run_suite 100 build "${LARKHELM_TEST_JOBS:-3}" --label-exclude '^host$'
run_suite 100 build 1 --label-regex '^host$'
step_done "dev tests (the later builds beside them)"

if [ -z "$later_builds" ]; then
    exit 0
fi

wait "$later_builds"
step_done "the later builds, after the dev tests"

if [ "$sanitizers" = 0 ]; then
    bash scripts/fuzz.sh
    step_done "fuzz runs"
    exit 0
fi

# The fuzz targets beside the ASan suite, at a low priority.
(
    trap - EXIT
    nice -n 15 bash scripts/fuzz.sh > "$work/fuzz.log" 2>&1
) &
fuzz_runs=$!

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:handle_abort=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# No leak is suppressed: every leak LeakSanitizer finds fails the run, in system libraries too.
# Two at a time: the instrumented tests spend most of their time waiting on the local
# service. The host tests (CTest label "host"), which click on windows, run alone after.
run_suite 200 build-asan "${LARKHELM_SANITIZER_JOBS:-2}" --label-exclude '^host$'
# The instrumented module in an instrumented host: a sanitizer runtime preloaded into an
# uninstrumented host left glibc's locale lock deadlocked at the first text drawn.
run_suite 200 build-asan 1 --label-regex '^host$'
unset ASAN_OPTIONS UBSAN_OPTIONS
step_done "asan tests (the fuzz runs beside them)"

if ! wait "$fuzz_runs"; then
    cat "$work/fuzz.log" >&2
    exit 1
fi
cat "$work/fuzz.log"
step_done "the fuzz runs, after the asan tests"

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"
# Every test that starts a thread carries the CTest label "threads" (the normal run above
# fails for one that does not), and this run takes exactly those. Two at a time by
# default: each test is a process of its own, most of its time spent waiting on the local
# service, and TSan slows the rest several times over.
run_suite 300 build-tsan "${LARKHELM_SANITIZER_JOBS:-2}" --label-regex '^threads$'
step_done "tsan tests"
