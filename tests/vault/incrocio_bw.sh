#!/usr/bin/env bash
# The official Bitwarden CLI and our vault client on the same vault-prova:
# each reads what the other writes. Skipped (exit 77) when the CLI cannot be
# installed from npm.
set -euo pipefail
bin=${1:?build/bin}
strumenti=${2:?folder for the npm install}
versione=2026.9.0

bw="$strumenti/node_modules/.bin/bw"
if [ ! -x "$bw" ] && ! command -v npm >/dev/null; then
    echo "SKIP: npm is not installed, so @bitwarden/cli@$versione cannot be installed"
    exit 77
fi
if [ ! -x "$bw" ]; then
    mkdir -p "$strumenti"
    if ! timeout 900 npm install --prefix "$strumenti" --no-audit --no-fund "@bitwarden/cli@$versione" >"$strumenti/npm.log" 2>&1; then
        echo "SKIP: @bitwarden/cli@$versione not installable from npm (see $strumenti/npm.log)"
        exit 77
    fi
fi

lavoro=$(mktemp -d)
pids=()
finisci() { kill "${pids[@]}" 2>/dev/null || true; rm -rf "$lavoro"; }
trap finisci EXIT

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$lavoro/chiave.pem" -out "$lavoro/cert.pem" -days 2 \
    -subj /CN=vault-prova -addext subjectAltName=IP:127.0.0.1 2>/dev/null
cat >"$lavoro/seme.json" <<'JSON'
{"account": [{"email": "anna@esempio.it", "password": "cavallo batteria graffetta", "iterazioni": 5000}],
 "organizzazioni": [{"nome": "Bottega", "membri": ["anna@esempio.it"], "raccolte": [{"nome": "Progetto sito"}]}],
 "voci": [{"organizzazione": "Bottega", "raccolte": ["Progetto sito"], "nome": "sito/github", "password": "ghp_1",
           "totp": "JBSWY3DPEHPK3PXP", "chiave_propria": true}]}
JSON
"$bin/vault-prova" semina "$lavoro/seme.json" --dati "$lavoro/dati"

# One server on HTTPS for the official CLI, one on HTTP for ours, same data.
# Started in this shell, not in a command substitution, so that finisci knows their PIDs.
avvia() { # name, then the server's options
    local uscita="$lavoro/avvio.$1"
    shift
    "$bin/vault-prova" --dati "$lavoro/dati" "$@" >"$uscita" 2>>"$lavoro/server.log" &
    pids+=($!)
    for _ in $(seq 50); do
        grep -q 'in ascolto' "$uscita" 2>/dev/null && break
        sleep 0.1
    done
}
avvia https --tls-cert "$lavoro/cert.pem" --tls-chiave "$lavoro/chiave.pem"
avvia http
https=$(grep -o 'https\?://[0-9.:]*' "$lavoro/avvio.https")
http=$(grep -o 'https\?://[0-9.:]*' "$lavoro/avvio.http")

export NODE_EXTRA_CA_CERTS="$lavoro/cert.pem" BITWARDENCLI_APPDATA_DIR="$lavoro/bw"
bwq() { timeout 120 "$bw" "$@" 2>/dev/null; }
noi() { "$bin/cliente-vault" "$http" anna@esempio.it 'cavallo batteria graffetta' "$@"; }
verifica() { # expected actual what
    if [ "$1" != "$2" ]; then echo "FAIL: $3: expected '$1', got '$2'"; exit 1; fi
    echo "ok: $3"
}

bwq config server "$https" >/dev/null
BW_SESSION=$(bwq login anna@esempio.it 'cavallo batteria graffetta' --raw)
export BW_SESSION
bwq sync >/dev/null
org=$(bwq list organizations | python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["id"])')
raccolta=$(bwq list collections | python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["id"])')

# The official CLI creates; we read.
voce=$(python3 - "$org" "$raccolta" <<'PY'
import base64, json, sys
print(base64.b64encode(json.dumps({"organizationId": sys.argv[1], "collectionIds": [sys.argv[2]], "folderId": None,
    "type": 1, "name": "sito/da-bw", "notes": None, "favorite": False, "fields": [], "reprompt": 0,
    "login": {"uris": [], "username": "u", "password": "pw-bw", "totp": None},
    "secureNote": None, "card": None, "identity": None}).encode()).decode())
PY
)
bwq create item "$voce" >/dev/null
verifica pw-bw "$(noi leggi sito/da-bw)" "our client reads an item the official CLI created"

# We create and update; the official CLI reads.
noi crea "Progetto sito" sito/da-noi pw-noi
noi cambia sito/github ghp_2
bwq sync >/dev/null
verifica pw-noi "$(bwq get password sito/da-noi)" "the official CLI reads an item our client created"
verifica ghp_2 "$(bwq get password sito/github)" "the official CLI reads our update of an item with its own key"
verifica True "$(bwq get totp sito/github | python3 -c 'import sys; print(sys.stdin.read().strip().isdigit())')" \
    "the TOTP secret our update did not manage still works"

# The official CLI edits and deletes; we see it.
id=$(bwq get item sito/da-noi | python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')
modificata=$(bwq get item "$id" | python3 -c '
import base64, json, sys
i = json.load(sys.stdin); i["login"]["password"] = "pw-cambiata"
print(base64.b64encode(json.dumps(i).encode()).decode())')
bwq edit item "$id" "$modificata" >/dev/null
verifica pw-cambiata "$(noi leggi sito/da-noi)" "our client reads the official CLI's edit"
bwq delete item "$id" >/dev/null
if noi leggi sito/da-noi 2>/dev/null; then echo "FAIL: a trashed item is still found"; exit 1; fi
echo "ok: an item the official CLI trashed is gone for our client"
echo "1 passed, 0 failed"
