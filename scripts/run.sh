#!/usr/bin/env bash
# Builds Kivo and runs it against a kivo-backend on this machine, whose data
# lives under the user's XDG data folder. Closing Kivo's window keeps it
# running; Ctrl+Q quits it, and the backend stops with it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KIVO_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)"

backend="$build/backend/kivo-backend"
app="$build/Kivo/kivo"
data="${XDG_DATA_HOME:-$HOME/.local/share}/kivo-backend"

if [ ! -x "$backend" ]; then
    echo "Kivo is still being built: the core library and its tests exist, the backend and the desktop application do not yet."
    echo "Run the tests with scripts/test.sh."
    exit 0
fi

if [ ! -x "$app" ]; then
    echo "The desktop application does not exist yet; starting the local backend alone (Ctrl-C stops it)."
    exec "$backend" --data "$data"
fi

"$backend" --data "$data" &
backend_pid=$!
trap 'kill $backend_pid 2>/dev/null || true' EXIT

# Wait until the backend takes connections (or has given up, for example
# because another kivo-backend already serves the port).
port=$(sed -n 's|^KIVO_BACKEND_URL:STRING=.*:\([0-9][0-9]*\)/*$|\1|p' "$build/CMakeCache.txt")
port="${port:-8787}"
for _ in $(seq 1 100); do
    kill -0 "$backend_pid" 2>/dev/null || { echo "kivo-backend did not start; using whatever serves port $port."; break; }
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done
exec_status=0
"$app" || exec_status=$?
exit $exec_status
