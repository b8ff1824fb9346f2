#!/usr/bin/env bash
# Runs a test program with a fresh HOME, its own D-Bus session and an unlocked
# gnome-keyring: the real secure store, never the user's own.
set -euo pipefail
casa=$(mktemp -d)
trap 'rm -rf "$casa"' EXIT
export HOME="$casa" XDG_CONFIG_HOME="$casa/.config" XDG_DATA_HOME="$casa/.local/share"
exec dbus-run-session -- bash -c '
    printf pw | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
    exec "$@"' portachiavi "$@" 2> >(grep -v "Failed to set fd limit" >&2)
