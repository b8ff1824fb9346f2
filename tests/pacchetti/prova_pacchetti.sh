#!/usr/bin/env bash
# The Debian packages, built by cpack from this build folder: what each
# holds, lintian without errors, the shipped .desktop file and systemd unit
# valid, and the unit's ExecStart (run directly with its environment file,
# as there is no systemd to start it in a test) serving a relay.
# Usage: prova_pacchetti.sh BUILD_DIR
set -euo pipefail
build="$1"
lavoro="$(mktemp -d)"
relay=""
fine() {
    local stato=$?
    if [ -n "$relay" ]; then
        kill "$relay" 2>/dev/null || true
        wait "$relay" 2>/dev/null || true
    fi
    rm -rf "$lavoro"
    exit "$stato"
}
trap fine EXIT
sbaglio() { echo "prova_pacchetti: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$lavoro/deb" >"$lavoro/cpack.log" 2>&1) || { cat "$lavoro/cpack.log" >&2; sbaglio "cpack"; }
versione="$(sed -n 's/^project(serrapasso VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")"
arch="$(dpkg --print-architecture)"

# What each package must hold.
contiene() {
    local pacchetto="$1"; shift
    local deb="$lavoro/deb/${pacchetto}_${versione}_${arch}.deb"
    [ -f "$deb" ] || sbaglio "manca $deb"
    local elenco; elenco="$(dpkg-deb -c "$deb" | awk '{print $6}')"
    for f in "$@"; do
        grep -qx "./$f" <<<"$elenco" || sbaglio "$pacchetto non contiene $f"
    done
}
contiene serrapasso usr/bin/serrapasso usr/lib/serrapasso/serrapasso usr/share/applications/serrapasso.desktop \
    usr/share/icons/hicolor/256x256/apps/serrapasso.png usr/share/polkit-1/actions/it.serrapasso.verifica.policy \
    usr/share/doc/serrapasso/copyright
contiene serrapasso-tessel usr/bin/tessel usr/lib/serrapasso/tessel usr/lib/serrapasso/serrapasso-portachiavi.so \
    usr/share/doc/serrapasso-tessel/copyright
contiene postino usr/bin/postino lib/systemd/system/postino.service etc/postino/postino.conf \
    usr/share/doc/postino/copyright
dpkg-deb -f "$lavoro/deb/serrapasso_${versione}_${arch}.deb" Depends | grep -q "serrapasso-tessel (= $versione)" ||
    sbaglio "serrapasso non dipende da serrapasso-tessel"
# tessel never needs the window's libraries.
if dpkg-deb -f "$lavoro/deb/serrapasso-tessel_${versione}_${arch}.deb" Depends | grep -q widgets; then
    sbaglio "serrapasso-tessel dipende da Qt Widgets"
fi
dpkg-deb -e "$lavoro/deb/postino_${versione}_${arch}.deb" "$lavoro/controllo"
grep -qx /etc/postino/postino.conf "$lavoro/controllo/conffiles" || sbaglio "postino.conf non è un conffile"

# lintian: warnings are fine, errors are not.
lintian --tag-display-limit 0 "$lavoro"/deb/*.deb >"$lavoro/lintian.log" 2>&1 || true
if grep -q '^E:' "$lavoro/lintian.log"; then
    grep '^E:' "$lavoro/lintian.log" >&2
    sbaglio "lintian ha trovato errori"
fi

# The shipped files, valid.
for p in serrapasso postino; do
    dpkg-deb -x "$lavoro/deb/${p}_${versione}_${arch}.deb" "$lavoro/radice"
done
desktop-file-validate "$lavoro/radice/usr/share/applications/serrapasso.desktop"
# The unit verified with its ExecStart pointing at the unpacked program (nothing is installed here).
sed "s#/usr/bin/postino#$lavoro/radice/usr/bin/postino#" "$lavoro/radice/lib/systemd/system/postino.service" \
    >"$lavoro/postino.service"
systemd-analyze verify "$lavoro/postino.service" 2>"$lavoro/verify.log" ||
    { cat "$lavoro/verify.log" >&2; sbaglio "systemd-analyze verify"; }

# ExecStart as systemd would run it: the environment file, the state folder,
# the unpacked program; on a free port.
porta="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
comando="$(sed -n 's/^ExecStart=//p' "$lavoro/postino.service")"
mkdir -m 0700 "$lavoro/stato"
(
    set -a
    # shellcheck disable=SC1091
    . "$lavoro/radice/etc/postino/postino.conf"
    POSTINO_PORTA="$porta"
    STATE_DIRECTORY="$lavoro/stato"
    set +a
    eval "exec $comando"
) >"$lavoro/postino.log" 2>&1 &
relay=$!
for _ in $(seq 100); do
    if python3 - "$porta" <<'PY' 2>/dev/null; then break; fi
import sys, urllib.request, json
r = urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/v1/salute", timeout=1)
sys.exit(0 if r.status == 200 and json.load(r) is not None else 1)
PY
    sleep 0.1
done
python3 - "$porta" <<'PY' || { cat "$lavoro/postino.log" >&2; sbaglio "il postino del pacchetto non risponde"; }
import sys, urllib.request
urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/v1/salute", timeout=2)
PY
[ -n "$(ls -A "$lavoro/stato")" ] || sbaglio "il postino non scrive nella sua cartella di stato"
echo "prova_pacchetti: ok"
