#!/usr/bin/env bash
# Batch rendering: ten 30-second takes rendered by larkhelm-render with --jobs 1 and with
# --jobs 4 against the local service (1 s per job). Prints the wall time and the peak
# memory (maximum resident set size) of each run. Everything happens in a temporary home.
# Usage: benchmarks/render-batch.sh [build folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
render="$build/tools/render/larkhelm-render"
service="$build/devservice/larkhelm-devservice"

for program in "$render" "$service"; do
    [ -x "$program" ] || { echo "missing $program: scripts/build.sh --target larkhelm-render larkhelm-devservice"; exit 1; }
done

work=$(mktemp -d /tmp/larkhelm-render-bench-XXXXXX)
service_pid=
cleanup() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
unset DISPLAY

"$service" --port 0 --token bench-token --job-seconds 1 --data-dir "$work/service" >"$work/service.log" 2>&1 &
service_pid=$!

for _ in $(seq 100); do
    grep -q '^LISTENING ' "$work/service.log" && break
    sleep 0.1
done
port=$(awk '/^LISTENING /{print $2; exit}' "$work/service.log")
[ -n "$port" ] || { echo "the local service did not start:"; cat "$work/service.log"; exit 1; }

export LARKHELM_WEB_BASE_URL="http://127.0.0.1:$port/"
export LARKHELM_UPLOAD_URL="http://127.0.0.1:$port/v1/upload-infer/"
export LARKHELM_TOKEN=bench-token

make_takes() {
    local seconds=$1
    rm -rf "$work/takes" && mkdir -p "$work/takes"
    for i in $(seq 1 10); do
        sox -n -r 44100 -b 16 -c 2 "$work/takes/Take $i.wav" synth "$seconds" sine $((200 + 30 * i)) vol 0.5
    done
}

measure() {
    local jobs=$1
    local output="$work/out-$jobs"
    rm -rf "$output"
    /usr/bin/time -f '%e %M' -o "$work/time-$jobs" \
        "$render" --artist Tenor --jobs "$jobs" --output-dir "$output" "$work"/takes/*.wav >"$work/results-$jobs" 2>"$work/errors-$jobs" \
        || { echo "--jobs $jobs failed:"; cat "$work/errors-$jobs"; exit 1; }
    read -r seconds kilobytes <"$work/time-$jobs"
    printf '  --jobs %d  %2d files  wall %6.2f s  peak memory %6.1f MiB\n' "$jobs" "$(wc -l <"$work/results-$jobs")" \
        "$seconds" "$(echo "$kilobytes / 1024" | bc -l)"
    echo "$seconds" >"$work/seconds-$jobs"
}

# The local service converts one job at a time on one thread, so long takes measure its
# conversion as much as the client; the short takes show the client's overlap alone.
for seconds in 30 2; do
    make_takes "$seconds"
    echo "ten ${seconds}-second takes ($(du -sh "$work/takes" | cut -f1) in all), job time 1 s, local service on 127.0.0.1:$port"
    measure 1
    measure 4
    printf '  speed-up with 4 jobs: %.2fx\n' "$(echo "$(cat "$work/seconds-1") / $(cat "$work/seconds-4")" | bc -l)"
done
