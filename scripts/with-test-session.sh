#!/usr/bin/env bash
# Runs a command inside a private desktop-like session: its own HOME and XDG
# folders, a private D-Bus session bus and an unlocked gnome-keyring serving the
# Secret Service. Tests talk to a real keyring this way and never touch the
# user's own.
set -euo pipefail

if [ "${KIVO_IN_TEST_SESSION:-}" != 1 ]; then
    scratch=$(mktemp -d /tmp/kivo-test-session.XXXXXX)
    trap 'rm -rf "$scratch"' EXIT
    mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/runtime"
    chmod 700 "$scratch/runtime"
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY \
        HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
        XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" \
        QT_QPA_PLATFORM=offscreen KIVO_IN_TEST_SESSION=1 \
        dbus-run-session -- "$0" "$@" || status=$?
    exit $status
fi

# Inside the private bus from here on.
echo -n "kivo-test-keyring" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring_pid=$!
trap 'kill $keyring_pid 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
    if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; then
        break
    fi
    sleep 0.1
done

status=0
"$@" || status=$?
exit $status
