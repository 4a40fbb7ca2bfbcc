#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang into build-fuzz/ (the fuzz preset of
# CMakePresets.json) and runs each one for a bounded time, default 30 s, from a copy of
# its seeds in fuzz/corpus/: what a run finds stays in the copy, the committed seeds
# never grow. Fails on any crash, leak, sanitizer report, time-out or broken property,
# and keeps the input that did it in build-fuzz/findings/; build-fuzz/larkhelm-fuzz-NAME
# FILE replays one.
# Usage: scripts/fuzz.sh [seconds-per-target]
#        scripts/fuzz.sh --build-only
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

build_only=0
if [ "${1:-}" = --build-only ]; then
    build_only=1
    shift
fi

seconds="${1:-30}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh [seconds-per-target]" >&2
    exit 2
fi

for tool in clang-14 clang++-14 cmake ninja; do
    if ! command -v "$tool" >/dev/null; then
        echo "fuzz: $tool is missing; run scripts/setup.sh" >&2
        exit 1
    fi
done

build_dir="$root/build-fuzz"
started=$SECONDS

# One build and one set of runs at a time in this build folder.
exec 9>"/tmp/larkhelm-fuzz-$(echo "$build_dir" | md5sum | cut -c1-8).lock"
flock 9

scripts/build.sh --preset fuzz ${LARKHELM_FUZZ_JOBS:+-j "$LARKHELM_FUZZ_JOBS"}
if [ "$build_only" = 1 ]; then
    exit 0
fi

work=$(mktemp -d /tmp/larkhelm-fuzz-run-XXXXXX)
trap 'rm -rf "$work"' EXIT

# name, longest input, dictionary
targets=(
    "json-reader    16384 json"
    "read-answer     8192 json"
    "result-address  1024 address"
    "asset-paths     1024 address"
    "result-file      512 address"
    "track-state     8192 track"
)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

failed=()

for entry in "${targets[@]}"; do
    read -r name max_len dict <<< "$entry"
    run="$work/$name"
    mkdir -p "$run/corpus" "$run/artifacts" "$run/tmp"
    cp -R "fuzz/corpus/$name/." "$run/corpus/"
    log="$run/log"
    rm -rf "$build_dir/findings/$name"

    # From the run's own folder with TMPDIR inside it: whatever a target writes, even
    # through a path it gets wrong, lands in there and goes with it.
    if (cd "$run" && TMPDIR="$run/tmp" "$build_dir/larkhelm-fuzz-$name" \
            -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
            -dict="$root/fuzz/dict/$dict.dict" -artifact_prefix="$run/artifacts/" \
            -print_final_stats=1 "$run/corpus" > "$log" 2>&1) \
        && grep -qa '^Done [0-9]* runs' "$log"; then
        echo "fuzz: $name: $(grep -a '^Done [0-9]* runs' "$log" | tail -1), corpus $(ls "$run/corpus" | wc -l) inputs"
    else
        failed+=("$name")
        findings="$build_dir/findings/$name"
        mkdir -p "$findings"
        cp -R "$run/artifacts/." "$findings/" 2>/dev/null || true
        cp "$log" "$findings/log.txt"
        echo "fuzz: $name FAILED; input and log kept in $findings" >&2
        grep -a -m1 -A40 -E 'ERROR:|runtime error|property broken' "$log" >&2 || tail -40 "$log" >&2
    fi
done

echo "fuzz: ${#targets[@]} targets, $((SECONDS - started)) s in all"

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: failed: ${failed[*]}" >&2
    exit 1
fi
