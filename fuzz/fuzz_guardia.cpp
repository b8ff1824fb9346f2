// Arbitrary bytes into the guard's framing reader, in pieces as a socket
// delivers them, with the server's writes in between. The first byte picks how
// the rest is cut (and where writes fall). Invariants: the reader cedes a
// connection only for an exact WebSocket upgrade, as QtHttpServer would take
// it, checked here by a reading of its own; a deadline always runs, the one
// the phase calls for; a request is never whole before its head has ended.
// The same bytes as a balancer's PROXY header: valid exactly at its length,
// waiting for more only below the largest header.

#include "servizi/intestazione_proxy.h"
#include "servizi/lettore_richieste.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <QList>

using namespace serrapasso;

namespace {

void fallisci(const char* perche)
{
    std::fprintf(stderr, "invariante violata: %s\n", perche);
    std::abort();
}

// An exact upgrade, read again without the reader's code: "GET /ws" (or with a
// query) HTTP/1.x, one Upgrade field equal to "websocket", the first Connection
// field holding the token "upgrade", no body and no Transfer-Encoding.
bool upgradeEsatto(const QByteArray& testa)
{
    QList<QByteArray> righe = testa.split('\n');
    for (QByteArray& r : righe)
        if (r.endsWith('\r'))
            r.chop(1);
    const QList<QByteArray> prima = righe.value(0).split(' ');
    if (prima.size() != 3 || prima[0] != "GET" || !(prima[1] == "/ws" || prima[1].startsWith("/ws?")) ||
        !prima[2].startsWith("HTTP/1."))
        return false;
    int upgrade = 0;
    bool websocket = false;
    bool connessione = false;
    bool primaConnessione = true;
    for (qsizetype i = 1; i < righe.size(); ++i) {
        const qsizetype due = righe[i].indexOf(':');
        if (due < 0)
            continue;
        const QByteArray nome = righe[i].left(due).toLower();
        const QByteArray valore = righe[i].mid(due + 1).trimmed();
        if (nome == "upgrade") {
            ++upgrade;
            websocket = valore.toLower() == "websocket";
        } else if (nome == "connection" && primaConnessione) {
            primaConnessione = false;
            for (const QByteArray& t : valore.split(','))
                connessione = connessione || t.trimmed().toLower() == "upgrade";
        } else if (nome == "transfer-encoding" || (nome == "content-length" && valore.toLongLong() != 0)) {
            return false;
        }
    }
    return upgrade == 1 && websocket && connessione;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t quanti)
{
    if (quanti < 1)
        return 0;
    using Fase = LettoreRichieste::Fase;
    using Scadenza = LettoreRichieste::Scadenza;
    const unsigned taglio = 1u + dati[0] % 64u;
    const QByteArrayView resto(reinterpret_cast<const char*>(dati) + 1, static_cast<qsizetype>(quanti - 1));
    using EsitoProxy = IntestazioneProxy::Esito;
    const IntestazioneProxy proxy = IntestazioneProxy::leggi(resto);
    if (proxy.esito == EsitoProxy::valida &&
        (proxy.lunghezza > resto.size() || proxy.lunghezza > IntestazioneProxy::massima ||
         IntestazioneProxy::leggi(resto.first(proxy.lunghezza)).esito != EsitoProxy::valida ||
         IntestazioneProxy::leggi(resto.first(proxy.lunghezza - 1)).esito != EsitoProxy::incompleta))
        fallisci("intestazione PROXY valida a una lunghezza sbagliata");
    if (proxy.esito == EsitoProxy::incompleta && resto.size() >= IntestazioneProxy::massima)
        fallisci("intestazione PROXY attesa oltre la sua misura massima");

    LettoreRichieste lettore({2048, 4096, QStringLiteral("/ws")});
    qsizetype i = 0;
    qint64 complete = 0;
    while (i < resto.size()) {
        const qsizetype pezzo = std::min<qsizetype>(taglio, resto.size() - i);
        lettore.leggi(resto.sliced(i, pezzo));
        i += pezzo;
        if ((i / taglio) % 3 == 0)
            lettore.scritto();

        if (lettore.complete() < complete)
            fallisci("meno richieste complete di prima");
        complete = lettore.complete();
        switch (lettore.fase()) {
        case Fase::ceduta:
            if (!upgradeEsatto(lettore.intestazioneCeduta()))
                fallisci("ceduta per una richiesta che non è un upgrade esatto");
            if (lettore.scadenza() != Scadenza::richiesta)
                fallisci("ceduta senza la scadenza della richiesta");
            break;
        case Fase::rifiutata:
            if (!lettore.rifiuto() || lettore.scadenza() != Scadenza::uscita)
                fallisci("rifiutata senza risposta o senza scadenza d'uscita");
            break;
        case Fase::intestazione:
        case Fase::corpo:
            if (lettore.scadenza() != Scadenza::richiesta)
                fallisci("una richiesta a metà senza la sua scadenza");
            break;
        case Fase::tra:
            if (lettore.scadenza() == Scadenza::uscita)
                fallisci("tra due richieste con la scadenza d'uscita");
            break;
        }
    }
    return 0;
}
