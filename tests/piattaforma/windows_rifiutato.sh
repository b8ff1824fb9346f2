#!/usr/bin/env bash
# A Windows configure must stop and name what a Windows approver would lack,
# never build a weaker one. Configured as a cross build in a scratch folder:
# no Windows compiler is needed to reach the check.
set -uo pipefail
sorgenti=$1
cartella=$(mktemp -d)
trap 'rm -rf "$cartella"' EXIT
uscita=$(cmake -S "$sorgenti" -B "$cartella" -G Ninja -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_CXX_COMPILER_WORKS=ON -DCMAKE_CXX_COMPILER_LAUNCHER= 2>&1)
esito=$?
if [ "$esito" -eq 0 ]; then
    echo "the Windows configure succeeded: it must fail" >&2
    exit 1
fi
for parola in "Windows notifications" "Windows Hello"; do
    if ! grep -q "$parola" <<<"$(tr -s ' \n' ' ' <<<"$uscita")"; then
        echo "the refusal does not name: $parola" >&2
        echo "$uscita" >&2
        exit 1
    fi
done
