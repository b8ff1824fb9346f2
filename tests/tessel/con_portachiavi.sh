#!/usr/bin/env bash
# Runs a test program with a fresh HOME, its own D-Bus session and an unlocked
# gnome-keyring: the real secure store, never the user's own. The keyring runs
# in the foreground as our child and is stopped at the end, so nothing is left
# holding the caller's output open.
set -euo pipefail
casa=$(mktemp -d)
trap 'rm -rf "$casa"' EXIT
export HOME="$casa" XDG_CONFIG_HOME="$casa/.config" XDG_DATA_HOME="$casa/.local/share"
exec dbus-run-session -- bash -c '
    printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    portachiavi=$!
    for _ in $(seq 100); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
            grep -q "boolean true" && break
        sleep 0.05
    done
    esito=0
    "$@" || esito=$?
    kill "$portachiavi" 2>/dev/null || true
    wait "$portachiavi" 2>/dev/null || true
    exit "$esito"' portachiavi "$@"
