#!/usr/bin/env bash
# Builds what is missing, starts the local conversion service with a demo token and
# opens the stand-alone app pointed at it. Stops the service when the app closes.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
scripts/build.sh --target Larkhelm_Standalone larkhelm-devservice

app=build/Larkhelm_artefacts/${LARKHELM_BUILD_TYPE:-RelWithDebInfo}/Standalone/Larkhelm
service=build/devservice/larkhelm-devservice
token=${LARKHELM_DEMO_TOKEN:-larkhelm-demo-token}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: the app needs one to open its window."
    echo "Run it under a virtual display instead:  xvfb-run -a bash scripts/run-standalone.sh"
    exit 1
fi

log=$(mktemp /tmp/larkhelm-devservice-XXXXXX.log)
"$service" --token "$token" >"$log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; rm -f "$log"' EXIT

for _ in $(seq 100); do
    grep -q '^LISTENING ' "$log" && break
    sleep 0.1
done
port=$(awk '/^LISTENING /{print $2; exit}' "$log")
if [ -z "$port" ]; then
    echo "The local service did not start:"; cat "$log"; exit 1
fi

export LARKHELM_WEB_BASE_URL="http://127.0.0.1:$port/"
export LARKHELM_UPLOAD_URL="http://127.0.0.1:$port/v1/upload-infer/"

cat <<MSG
Local service at $LARKHELM_WEB_BASE_URL
Paste this token into the window:  $token
Results go to: $(xdg-user-dir DESKTOP 2>/dev/null || echo "$HOME/Desktop")/Larkhelm
MSG

"$app"
