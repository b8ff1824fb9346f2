/*
 * Keeps the relay's state in step with its archive and tells connected devices what changed.
 * Ledger entries, written here or by another process, pass through dopoIlRegistro, which drops the
 * cached routing and informs the sockets. Work done through inUnaScrittura holds messages and
 * conclusions back until it has succeeded; a failure stops the relay for good. With a shared
 * archive, short notes between processes say what to look up again, and a timer covers expiries
 * and missed ledger notes.
 */
#include "postino.h"

#include "core/proto/errore_protocollo.h"
#include "errore_http.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace serrapasso {

// The options are moved into m_opzioni, so the initializers after it read the member and not the
// parameter, which is empty of its strings by then.
Postino::Postino(ArchivioPostino& archivio, OpzioniPostino opzioni, Protocollo protocollo, QObject* genitore)
    : QObject(genitore)
    , m_archivio(archivio)
    , m_opzioni(std::move(opzioni))
    , m_registro(archivio, protocollo, m_opzioni.finestraOrologio)
    , m_pendenti(archivio, protocollo)
    , m_abbinamenti(archivio)
    , m_depositi(archivio)
    , m_sportello(protocollo,
                  [this](const QString& pub) {
                      // A device whose person was removed or has expired is no longer one. A key
                      // new to us may have joined through another process: look at the ledger again.
                      if (m_altri && !stato().dispositivi().contiene(pub))
                          m_registro.aggiorna();
                      // Both conditions are needed: the ledger may still list a device whose
                      // person no longer counts.
                      return stato().dispositivi().contiene(pub) && stato().personaDi(pub) != nullptr;
                  })
    , m_storico(archivio, m_opzioni.limiteStorico,
                [this](qint64 n, const QStringList& chi, const Json& messaggio) {
                    // Sockets held here get the whole message, while other processes get only its
                    // number and read the event from the archive themselves.
                    m_sportello.invia(chi, messaggio);
                    annuncia(TraProcessi::Cosa::Storico, QString::number(n));
                })
    , m_guardia(m_opzioni.finestraOrologio)
    , m_limiteAbbinamenti(m_opzioni.abbinamentiAlMinuto)
    , m_limiteAbbinamentiTotali(m_opzioni.abbinamentiTotaliAlMinuto)
    , m_limiteStati(120) // a joining device asks every 3 seconds
{
    // Loaded before the signals and the timer are connected, so no callback can work on lists that
    // are still empty.
    m_pendenti.carica();
    m_abbinamenti.carica();
    m_depositi.carica();
    if (archivio.condiviso()) {
        // Exists only with a shared archive. Elsewhere a null m_altri means that this process is
        // alone and has nothing to synchronise or announce.
        m_altri = std::make_unique<TraProcessi>(archivio, m_opzioni.processo);
        connect(m_altri.get(), &TraProcessi::arrivato, this, &Postino::dagliAltri);
    }
    connect(&m_sportello, &SportelloDispositivi::entrato, this, &Postino::entrato);
    m_scadenze.setInterval(1000);
    connect(&m_scadenze, &QTimer::timeout, this, &Postino::controllaScadenze);
    m_scadenze.start();
}

Postino::~Postino() = default;

// Runs f so that its effects become visible outside only after it has succeeded. Device messages
// wait in m_sportello and conclusions in m_conclusiTrattenuti; both are let go at the end,
// messages first. If f or the commit throws, they are dropped.
void Postino::inUnaScrittura(const std::function<void()>& f)
{
    if (m_fermo)
        throw std::runtime_error("il postino si è fermato dopo una scrittura fallita");
    m_sportello.trattieni();
    m_conclusiTrattenuti.emplace();
    try {
        // On a shared archive f runs without a transaction opened here; otherwise everything f
        // writes is committed or rolled back as one.
        if (m_archivio.condiviso())
            f();
        else
            m_archivio.transazione(f);
    } catch (...) {
        // Memory went ahead of the store: nothing it holds may be told or decided on.
        ferma();
        // Thrown on after stopping, so the caller doesn't report success for something that was
        // not stored.
        throw;
    }
    m_sportello.rilascia();
    // The member is emptied before the signals go out, so a slot that leads back to concludi or to
    // another write doesn't touch the list being walked.
    const QStringList conclusi = *std::exchange(m_conclusiTrattenuti, std::nullopt);
    for (const QString& id : conclusi)
        Q_EMIT concluso(id);
}

// The flag is set first and nothing in this class's shown code clears it: later writes throw, and
// notes, new sockets and timer ticks return at once. Conclusions still held are discarded, since
// they may rest on data that was rolled back.
void Postino::ferma()
{
    m_fermo = true;
    m_conclusiTrattenuti.reset();
    m_sportello.ferma();
    m_scadenze.stop();
    Q_EMIT fermato();
}

// Inside inUnaScrittura the id is only queued; outside it the signal goes out at once.
void Postino::concludi(const QString& id)
{
    if (m_conclusiTrattenuti)
        m_conclusiTrattenuti->append(id);
    else
        Q_EMIT concluso(id);
}

void Postino::annuncia(TraProcessi::Cosa cosa, const QString& valore)
{
    if (m_altri)
        m_altri->manda(cosa, valore);
}

void Postino::sincronizza()
{
    if (!m_altri)
        return;
    m_registro.aggiorna();
    // Taking the arrived entries also removes them from the ledger's queue, so each is followed up
    // once. They count as not ours, which keeps them out of the history here.
    for (const Json& record : m_registro.prendiArrivate())
        dopoIlRegistro(record, false);
}

// The meaning of valore depends on cosa: an envelope's id, a pairing's key or the number of a
// history event. Notes carry no content, so what is sent is always read again from the archive's
// current state.
void Postino::dagliAltri(TraProcessi::Cosa cosa, const QString& valore)
{
    if (m_fermo)
        return;
    // What another process committed, for the sockets and long polls held here.
    try {
        // Comes before the switch because recipients depend on the ledger; for a Registro note
        // this is already all the work.
        sincronizza();
        switch (cosa) {
        case TraProcessi::Cosa::Registro:
        case TraProcessi::Cosa::Presenza:
            break;
        case TraProcessi::Cosa::Pendente:
            // The envelope may have been answered between the note and this lookup, in which case
            // it is no longer offered.
            if (const Pendente* p = m_pendenti.trova(valore); p && p->aperto())
                m_sportello.invia(destinatariDi(*p), messaggioPendente(*p));
            break;
        case TraProcessi::Cosa::Esito:
            if (const Pendente* p = m_pendenti.trova(valore); p && !p->aperto()) {
                const Json dati =
                    p->scaduto() ? Json{{"esito", "scaduta"}} : m_registro.protocollo().apri(*p->esito);
                // A copy is needed: destinatariDi returns a reference into the cache, and removing
                // the answering device there would spoil the routing of similar envelopes.
                QStringList altri = destinatariDi(*p);
                altri.removeAll(p->da);
                m_sportello.invia(
                    altri, messaggioGestito(*p, dati, p->da.isEmpty() ? QString() : nomeDispositivo(p->da)));
                concludi(p->id);
            }
            break;
        case TraProcessi::Cosa::Abbinamento:
            if (const Abbinamento* a = m_abbinamenti.trova(valore); a && !a->approvato) {
                const Json messaggio = a->messaggio();
                for (const QString& pub :
                     dispositiviChe([&](const QString& d) { return puoConfermare(stato(), d, *a); }))
                    m_sportello.invia(pub, messaggio);
            }
            break;
        case TraProcessi::Cosa::Storico:
            if (const auto evento = m_storico.evento(valore.toLongLong()))
                m_sportello.invia(evento->first, evento->second);
            break;
        }
    } catch (const std::exception& e) {
        // A note that can't be followed is only logged, so that one bad lookup doesn't end the
        // relay.
        qWarning("postino: nota di un altro processo non seguita: %s", e.what());
    }
}

// Turns every failure to open a caller's envelope into a 400 answer. The protocol's own errors
// keep their message, while others, such as a JSON type error, get a general one.
Json Postino::apriBusta(const Json& busta, const QString& tipo) const
{
    if (!busta.is_object())
        throw ErroreHttp(400, QStringLiteral("manca la busta ") + tipo);
    try {
        return m_registro.protocollo().apri(busta, tipo);
    } catch (const ErroreProtocollo& e) {
        throw ErroreHttp(400, e.messaggio());
    } catch (const std::exception&) {
        throw ErroreHttp(400, QStringLiteral("busta ") + tipo + QStringLiteral(" malformata"));
    }
}

QString Postino::nomeDispositivo(const QString& pub) const
{
    const Dispositivo* d = stato().dispositivi().trova(pub);
    const QString nome = d ? testoDi(d->nome) : QString();
    // A device without a usable name is shown by the first eight characters of its key.
    return nome.isEmpty() ? pub.left(8) : nome;
}

QString Postino::nomeHost(const QString& pub) const
{
    const Host* h = stato().host().trova(pub);
    const QString nome = h ? testoDi(h->nome) : QString();
    return nome.isEmpty() ? pub.left(8) : nome;
}

QStringList Postino::dispositiviChe(const std::function<bool(const QString&)>& condizione) const
{
    QStringList chi;
    for (const auto& [pub, dispositivo] : stato().dispositivi())
        if (condizione(pub))
            chi.append(pub);
    return chi;
}

Json Postino::salute()
{
    try {
        // A real query, so a lost database connection is noticed and answered with 503 even while
        // the process itself still runs.
        m_archivio.riga(QStringLiteral("SELECT 1"));
    } catch (const std::exception& e) {
        qWarning("postino: salute: %s", e.what());
        throw ErroreHttp(503, QStringLiteral("archivio del postino non raggiungibile"));
    }
    return Json{{"stato", "ok"}};
}

Json Postino::gruppo()
{
    sincronizza();
    Json g = Json::object();
    QString nome = m_opzioni.nomeGruppo;
    std::optional<QString> genesi = stato().chiaveGenesi();
    // The configured name wins. Otherwise it is read from the ledger's first entry, which is asked
    // for only when a genesis key shows that the ledger has begun.
    if (genesi && nome.isEmpty()) {
        const Json primo = m_registro.pagina(0, 1)["voci"][0]["busta"];
        nome = testoDi(membro(m_registro.protocollo().apri(primo), "nome"));
    }
    // Before the first entry there may already be a pinned key, and new devices can compare their
    // code with that one.
    if (!genesi)
        genesi = m_registro.genesiFissata();
    if (!nome.isEmpty())
        g["nome"] = u8(nome);
    if (genesi) {
        g["genesi"] = u8(*genesi);
        g["codice"] = u8(m_registro.protocollo().codiceAbbinamento(*genesi));
    }
    if (!m_opzioni.vault.isEmpty())
        g["vault"] = u8(m_opzioni.vault);
    g["versione"] = SERRAPASSO_VERSIONE;
    g["creato"] = m_registro.creato();
    return g;
}

Json Postino::leggiRegistro(const QString& intestazione, const QString& percorso, qint64 da)
{
    // Done before the signature check, so a device just admitted through another process is
    // recognised.
    sincronizza();
    // Devices and computers of a person who is still in the group, "scade" included.
    (void)m_guardia.verifica(m_registro.protocollo(), intestazione, percorso,
                             [this](const QString& pub) { return stato().personaDi(pub) != nullptr; });
    return m_registro.pagina(da, m_opzioni.paginaRegistro);
}

Json Postino::scriviRegistro(const Json& busta)
{
    sincronizza();
    // A revoked permission's deposits go in the transaction of the entry that revokes it.
    const Json record = m_registro.aggiungi(busta, [this] { m_depositi.togliScaduti(stato()); });
    // Entries of others folded while ours waited for its place come first.
    for (const Json& arrivata : m_registro.prendiArrivate())
        dopoIlRegistro(arrivata, false);
    // Our entry follows those that came before it, so devices receive the records in ledger order;
    // only then are the other processes told.
    dopoIlRegistro(record, true);
    annuncia(TraProcessi::Cosa::Registro, QString::number(record["seq"].get<qint64>()));
    return Json{{"seq", record["seq"]}};
}

namespace {

// What an entry is about, for the history line.
QString argomentoDi(const Json& dati)
{
    // The first of these that is a string wins: an entry with both "nome" and "id" is described by
    // its name.
    for (const char* chiave : {"email", "nome", "voce", "id"}) {
        const Json& v = membro(dati, chiave);
        if (v.is_string())
            return qs(v.get<std::string>());
    }
    return testoDi(membro(dati, "pub")).left(8);
}

} // namespace

// Caches recipients for the current second. The reference points into a hash that later calls may
// clear or grow, so use it at once or copy it.
const QStringList& Postino::destinatariDi(const Pendente& pendente)
{
    // Routing changes with the ledger and, through expiries, with time.
    const qint64 t = adesso();
    if (t != m_secondoDestinatari) {
        m_destinatari.clear();
        m_indice.reset();
        m_secondoDestinatari = t;
    }
    // Envelopes with the same type, host and item share one result; the newline keeps the three
    // parts apart.
    const QString chiave = pendente.tipo + u'\n' + pendente.host + u'\n' + pendente.voce();
    auto it = m_destinatari.find(chiave);
    if (it == m_destinatari.end()) {
        // Built only when a lookup misses, then reused for other envelopes until the second or the
        // ledger changes.
        if (!m_indice)
            m_indice.emplace(stato());
        it = m_destinatari.insert(chiave, m_indice->destinatari(stato(), pendente));
    }
    return *it;
}

// Brings everything that depends on the ledger up to date after one entry: routing, device sockets
// and pairings. With nostro false it stops before the history, which the process that wrote the
// entry records and announces.
void Postino::dopoIlRegistro(const Json& record, bool nostro)
{
    // Must come first, since the old lists could name devices that this entry has just removed or
    // miss those it added.
    m_destinatari.clear();
    m_indice.reset();
    const qint64 seq = record["seq"].get<qint64>();
    m_sportello.inviaATutti(Json{
        {"tipo", "registro"}, {"voci", Json::array({record})}, {"impronta", u8(m_registro.impronta(seq))}});

    // Pairings that the ledger now shows as approved are closed on the devices that could have
    // confirmed them, so they stop offering them.
    for (const Abbinamento* a : m_abbinamenti.approvaDa(stato())) {
        const Json gestito{{"tipo", "abbinamento-gestito"}, {"pub", u8(a->pub)}};
        for (const QString& pub :
             dispositiviChe([&](const QString& d) { return puoConfermare(stato(), d, *a); }))
            m_sportello.invia(pub, gestito);
    }

    // A key that left the group loses its socket.
    m_sportello.congedaEstranei();
    if (!nostro)
        return;
    const Json& busta = record["busta"];
    const QString firmatario = testoDi(membro(busta, "chiave"));
    // Looked up after the entry took effect, so a signer who has just left the group may have no
    // person; the start of the key then stands in for the email.
    const Persona* chi = stato().personaDi(firmatario);
    const Json dati = m_registro.protocollo().apri(busta);
    m_storico.registra(adesso(), QStringLiteral("registro"),
                       Json{{"tipo", busta["tipo"]},
                            {"oggetto", u8(argomentoDi(dati))},
                            {"da", u8(chi ? chi->email : firmatario.left(8))}},
                       dispositiviChe([](const QString&) { return true; }));
}

void Postino::entrato(const QString& pub)
{
    if (m_fermo)
        return;
    sincronizza();
    for (const Abbinamento* a : m_abbinamenti.inAttesa())
        if (puoConfermare(stato(), pub, *a))
            m_sportello.invia(pub, a->messaggio());
    // Oldest first. Envelopes can be large: they follow one by one as the device reads, each
    // read again when its turn comes, so one answered meanwhile is not sent.
    QList<Pendente*> aperti = m_pendenti.aperti();
    // Ties on the creation second are broken by id, which gives sort the strict and repeatable
    // order it needs.
    std::sort(aperti.begin(), aperti.end(), [](const Pendente* a, const Pendente* b) {
        return std::tie(a->creato, a->id) < std::tie(b->creato, b->id);
    });
    // Ids and not pointers are kept, because an envelope may be forgotten before its turn. The
    // list is shared with the callback, which outlives this function and shortens it at each call.
    auto ids = std::make_shared<QStringList>();
    for (const Pendente* p : std::as_const(aperti))
        if (puoRicevere(stato(), pub, *p))
            ids->append(p->id);
    m_sportello.recupera(pub, [this, pub, ids]() -> std::optional<Json> {
        // Each id is taken off before its envelope is read, so a failed read or an answered
        // envelope moves on to the next instead of repeating. An empty list ends the recovery with
        // nullopt.
        while (!ids->isEmpty()) {
            try {
                const Pendente* p = m_pendenti.trova(ids->takeFirst());
                if (p && p->aperto() && puoRicevere(stato(), pub, *p))
                    return messaggioPendente(*p);
            } catch (const std::exception& e) {
                qWarning("postino: busta in attesa non riletta: %s", e.what());
            }
        }
        return std::nullopt;
    });
}

void Postino::controllaScadenze()
{
    if (m_fermo)
        return;
    try {
        // Expiries are decisions too: told once the store holds them.
        inUnaScrittura([this] {
            // An error in the checks is caught inside the write, so it doesn't count as a failed
            // write and stop the relay; the timer tries again a second later. Only a failure of
            // the store itself reaches the outer handler.
            try {
                scadenze();
            } catch (const std::exception& e) {
                qWarning("postino: controllo delle scadenze non riuscito: %s", e.what());
            }
        });
    } catch (const std::exception& e) {
        qCritical("postino: scadenze non confermate dall'archivio, il processo si ferma: %s", e.what());
    }
}

void Postino::scadenze()
{
    // Also the fallback for a note from another process that never came.
    sincronizza();
    const qint64 t = adesso();
    // Expired envelopes are handled like answered ones: their recipients hear the outcome, other
    // processes get a note, and the host's wait is concluded. Here no device is left out, as none
    // gave the answer.
    for (Pendente* p : m_pendenti.scadi(t)) {
        m_sportello.invia(destinatariDi(*p), messaggioGestito(*p, Json{{"esito", "scaduta"}}, QString()));
        annuncia(TraProcessi::Cosa::Esito, p->id);
        concludi(p->id);
    }
    for (const Abbinamento& a : m_abbinamenti.scadi(t)) {
        const Json gestito{{"tipo", "abbinamento-gestito"}, {"pub", u8(a.pub)}};
        for (const QString& pub :
             dispositiviChe([&](const QString& d) { return puoConfermare(stato(), d, a); }))
            m_sportello.invia(pub, gestito);
    }
    // A person's "scade" ends their devices' sockets at that second.
    m_sportello.congedaEstranei();
    // Answers stay for conservaEsiti seconds after the request ends, an hour by default, so that a
    // host can still collect them.
    m_pendenti.dimentica(t, m_opzioni.conservaEsiti);
    // Deposits are swept only on ticks whose second is a multiple of 60, such as 120 but not 121;
    // revocations written here don't wait for that, since scriviRegistro removes them itself.
    if (t % 60 == 0)
        m_depositi.togliScaduti(stato());
}

} // namespace serrapasso
