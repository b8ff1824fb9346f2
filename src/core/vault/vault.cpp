/*
 * Talks to the vault server and holds the open session: credentials, decrypted items and the keys
 * of the last sync. accedi opens the session, sincronizza fills the items and keys, and the
 * searches and writes work from that state, so they need a sync first. Requests end in invia; the
 * authorised ones first go through rinnovaSeScaduto. The methods are coroutines, so the Vault may
 * be destroyed or locked while one of them waits, and members have to be checked again afterwards.
 * Writes do not touch the local items; a change shows up after the next sync.
 */
#include "vault.h"

#include "accesso_vault.h"
#include "cifrario.h"
#include "core/comune/errore_rete.h"
#include "core/comune/lavoro.h"
#include "core/comune/memoria.h"
#include "core/comune/risposta_limitata.h"
#include "core/comune/testi_errore.h"
#include "corpo_voce.h"
#include "errore_vault.h"
#include "ricerca.h"
#include "risposte.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QPointer>

namespace serrapasso {

namespace {

const QByteArray versioneClient = QByteArrayLiteral("2026.6.0");
const QByteArray nomeClient = QByteArrayLiteral("cli");

// A sync of a very large vault stays well below it; a server that sends more is not believed.
constexpr qint64 rispostaMassima = 256 * 1024 * 1024;

} // namespace

// Hands the derivation to a worker, so its many rounds do not hold up the thread that awaits it.
// The arguments are taken by value because the coroutine outlives the call that started it.
QCoro::Task<QByteArray> masterKeyDaLavoratore(QString masterPassword, QString email, int giri)
{
    QFuture<QByteArray> derivata =
        suUnLavoratore([masterPassword, email, giri] { return masterKey(masterPassword, email, giri); });
    QByteArray chiave = co_await derivata;
    co_return chiave;
}

Vault::Vault(QString indirizzo, QString idDispositivo, QString nomeDispositivo,
             std::shared_ptr<const Orologio> orologio, QObject* genitore)
    : QObject(genitore)
    , m_indirizzo(std::move(indirizzo))
    , m_idDispositivo(std::move(idDispositivo))
    , m_nomeDispositivo(std::move(nomeDispositivo))
    , m_orologio(std::move(orologio))
{
    // Not after every sync: the next one would fault the same pages straight back in.
    m_riordino.setSingleShot(true);
    // Starting a running timer begins its wait anew, so syncs that follow one another faster than
    // this interval lead to a single clean-up after the last.
    m_riordino.setInterval(attesaRiordino);
    connect(&m_riordino, &QTimer::timeout, this, &restituisciMemoriaLibera);
}

void Vault::blocca()
{
    // Everything the session opened goes: items, organization keys, collection names.
    m_credenziali.reset();
    m_voci.clear();
    m_chiavi = ChiaviVault{};
    m_idUtente.reset();
    m_riordino.start();
}

// The common part of a request. percorso is appended to the address as it is, so it brings its own
// leading slash. The bearer token is not set here; sincronizza and _chiamata add it after the
// renewal check.
QNetworkRequest Vault::richiesta(const QString& percorso) const
{
    QNetworkRequest r{QUrl(m_indirizzo + percorso)};
    r.setRawHeader("Bitwarden-Client-Version", versioneClient);
    r.setRawHeader("Bitwarden-Client-Name", nomeClient);
    // Redirects are not followed, so passwords' hashes and tokens in a request are not sent on to
    // another address. A 3xx comes back as an ordinary status, which _chiamata treats as a
    // refusal.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The timeout counts silence, not total time: it starts again whenever data moves, so a long
    // but steady download is not cut off.
    r.setTransferTimeout(silenzioMassimoMs);
    return r;
}

// Sends one request and returns status and body. An HTTP refusal is a normal result that callers
// judge; ErroreRete is thrown when no HTTP status arrived at all.
QCoro::Task<Vault::Risposta> Vault::invia(QNetworkRequest r, QByteArray metodo, QByteArray corpo)
{
    // The body goes in a buffer the reply owns: Qt reads it after this frame is gone.
    auto* dati = new QBuffer;
    dati->setData(corpo);
    dati->open(QIODevice::ReadOnly);
    QNetworkReply* reply = m_rete.sendCustomRequest(r, metodo, dati);
    // The buffer can get its owner only now that the reply exists. From here on deleting the reply
    // frees both.
    dati->setParent(reply);
    limitaRisposta(reply, rispostaMassima);
    co_await reply;
    // Deletion happens when control is back in the event loop, and nothing below suspends, so the
    // reply can still be read. Asking for it this early also covers the throw below.
    reply->deleteLater();
    QByteArray letto = leggiLimitata(reply);
    const QVariant stato = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!stato.isValid())
        throw ErroreRete(testoRete(reply->error()));
    co_return Risposta{stato.toInt(), std::move(letto)};
}

// For calls made before there is a session: it sends no Authorization header.
QCoro::Task<Vault::Risposta> Vault::inviaJson(QString percorso, Json corpo)
{
    QNetworkRequest r = richiesta(percorso);
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QByteArray testo = QByteArray::fromStdString(corpo.dump());
    co_return co_await invia(r, QByteArrayLiteral("POST"), std::move(testo));
}

QCoro::Task<Vault::Risposta> Vault::inviaModulo(QList<std::pair<QString, QString>> campi)
{
    QByteArray modulo;
    for (const auto& [nome, valore] : campi) {
        if (!modulo.isEmpty())
            modulo.append('&');
        // Names and values are encoded because "&" and "=" would split the form and "+" would be
        // read as a blank: a value "a+b=" travels as "a%2Bb%3D".
        modulo.append(QUrl::toPercentEncoding(nome) + '=' + QUrl::toPercentEncoding(valore));
    }
    QNetworkRequest r = richiesta(QString::fromUtf8("/identity/connect/token"));
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    co_return co_await invia(r, QByteArrayLiteral("POST"), std::move(modulo));
}

// Asks the server first how many rounds the account uses, since the same password with another
// number of rounds gives a different key and the login would be refused.
QCoro::Task<QByteArray> Vault::chiaveMaster(QString email, QString masterPassword)
{
    Json corpo = Json::object();
    corpo["email"] = u8(email);
    const Risposta prelogin =
        co_await inviaJson(QString::fromUtf8("/identity/accounts/prelogin"), std::move(corpo));
    const int giri = giriDelPrelogin(_json(prelogin.corpo, prelogin.stato), m_indirizzo);
    QFuture<QByteArray> derivata =
        suUnLavoratore([masterPassword, email, giri] { return masterKey(masterPassword, email, giri); });
    QByteArray chiave = co_await derivata;
    co_return chiave;
}

QCoro::Task<Credenziali> Vault::accedi(QString email, QString masterPassword, std::optional<QString> codice,
                                       int provider, std::optional<QString> ricorda)
{
    // Turns null if the Vault is destroyed while the coroutine waits. It is tested after both
    // waits, before m_idDispositivo or m_credenziali is touched.
    QPointer<Vault> vivo(this);
    const QByteArray master = co_await chiaveMaster(email, masterPassword);
    if (!vivo)
        throw ErroreVault(QString::fromUtf8("vault chiuso durante l'accesso"));
    QList<std::pair<QString, QString>> modulo{
        {QString::fromUtf8("grant_type"), QString::fromUtf8("password")},
        {QString::fromUtf8("username"), email},
        {QString::fromUtf8("password"), masterPasswordHash(master, masterPassword)},
        {QString::fromUtf8("scope"), QString::fromUtf8("api offline_access")},
        {QString::fromUtf8("client_id"), QString::fromUtf8("desktop")},
        {QString::fromUtf8("deviceType"), QString::fromUtf8("6")},
        {QString::fromUtf8("deviceIdentifier"), m_idDispositivo},
        {QString::fromUtf8("deviceName"), m_nomeDispositivo},
    };
    // A code just typed goes before a remembered device, and with it the server is asked to
    // remember this device. The remembered token is sent as a second factor of its own under
    // provider 5. With neither, the login goes out with the password alone.
    if (codice) {
        modulo.append({QString::fromUtf8("twoFactorToken"), *codice});
        modulo.append({QString::fromUtf8("twoFactorProvider"), QString::number(provider)});
        modulo.append({QString::fromUtf8("twoFactorRemember"), QString::fromUtf8("1")});
    } else if (ricorda) {
        modulo.append({QString::fromUtf8("twoFactorToken"), *ricorda});
        modulo.append({QString::fromUtf8("twoFactorProvider"), QString::fromUtf8("5")});
    }
    const Risposta r = co_await inviaModulo(modulo);
    if (!vivo)
        throw ErroreVault(QString::fromUtf8("vault chiuso durante l'accesso"));
    // The status is not tested here but passed on with the body. If this call throws,
    // m_credenziali keeps what it held before.
    const Credenziali nuove =
        credenzialiDallAccesso(_json(r.corpo, r.stato), r.stato, master, adesso(), ricorda);
    m_credenziali = nuove;
    co_return nuove;
}

// Works without a session: the request identifies the user by e-mail and by the same password hash
// a login sends, so the master key is derived here too.
QCoro::Task<> Vault::mandaCodiceMail(QString email, QString masterPassword)
{
    const QByteArray master = co_await chiaveMaster(email, masterPassword);
    QNetworkRequest r = richiesta(QString::fromUtf8("/api/two-factor/send-email-login"));
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const Json corpo = {{"email", u8(email)},
                        {"masterPasswordHash", u8(masterPasswordHash(master, masterPassword))},
                        {"deviceIdentifier", u8(m_idDispositivo)}};
    QByteArray testo = QByteArray::fromStdString(corpo.dump());
    const Risposta risposta = co_await invia(r, QByteArrayLiteral("POST"), std::move(testo));
    // The reason is taken from erroreAccesso but wrapped in a new ErroreVault, whose
    // codiceRifiutato is false: failing to send a code is not a wrong code.
    if (risposta.stato != 200)
        throw ErroreVault(QString::fromUtf8("il vault non ha spedito il codice: ") +
                          erroreAccesso(_json(risposta.corpo, risposta.stato), risposta.stato).messaggio());
}

QCoro::Task<> Vault::rinnova()
{
    if (!m_credenziali)
        throw ErroreVault(QString::fromUtf8("vault non sbloccato"));
    // The new session is built from the old one as well as from the answer, so a copy is held
    // across the wait.
    const Credenziali vecchie = *m_credenziali;
    QPointer<Vault> vivo(this);
    QList<std::pair<QString, QString>> modulo;
    modulo.append({QString::fromUtf8("grant_type"), QString::fromUtf8("refresh_token")});
    modulo.append({QString::fromUtf8("client_id"), QString::fromUtf8("desktop")});
    modulo.append({QString::fromUtf8("refresh_token"), vecchie.refreshToken});
    const Risposta r = co_await inviaModulo(std::move(modulo));
    if (!vivo)
        throw ErroreVault(QString::fromUtf8("vault chiuso durante il rinnovo"));
    // m_credenziali is left as it was, so the next authorised call tries the renewal again and
    // fails likewise until accedi succeeds.
    if (r.stato != 200)
        throw ErroreVault(
            QString::fromUtf8("rinnovo del token rifiutato: serve di nuovo la master password"));
    m_credenziali = credenzialiRinnovate(_json(r.corpo, r.stato), vecchie, adesso());
}

QCoro::Task<> Vault::rinnovaSeScaduto()
{
    if (!m_credenziali)
        throw ErroreVault(QString::fromUtf8("vault non sbloccato"));
    // The second of scadenza already counts as expired: with 1000, a call at 999 uses the token
    // and one at 1000 renews it. Callers must read accessToken after this returns, since a renewal
    // replaces the credentials.
    if (adesso() >= m_credenziali->scadenza)
        co_await rinnova();
}

QCoro::Task<QList<Voce>> Vault::sincronizza()
{
    QPointer<Vault> vivo(this);
    co_await rinnovaSeScaduto();
    if (!vivo || !m_credenziali)
        throw ErroreVault(QString::fromUtf8("vault non sbloccato"));
    QNetworkRequest r = richiesta(QString::fromUtf8("/api/sync?excludeDomains=true"));
    r.setRawHeader("Authorization", "Bearer " + m_credenziali->accessToken.toUtf8());
    const Risposta risposta = co_await invia(r, QByteArrayLiteral("GET"), QByteArray());
    // The session can be locked while the answer is on its way; then there is no user key left to
    // decrypt with.
    if (!vivo || !m_credenziali)
        throw ErroreVault(QString::fromUtf8("vault non sbloccato"));
    if (risposta.stato != 200)
        throw ErroreVault(QString::fromUtf8("sincronizzazione non riuscita (%1)").arg(risposta.stato));
    // m_chiavi is replaced before the items are read, m_voci only when the whole answer decrypted.
    // If an item fails, the previous items stay beside the new keys.
    m_voci = decifraSync(risposta.corpo, m_credenziali->chiave, m_chiavi);
    // A profile without an id does not erase the one learned from an earlier sync.
    if (m_chiavi.idUtente)
        m_idUtente = m_chiavi.idUtente;
    m_riordino.start();
    QList<Voce> copia = m_voci; // QCoro moves from whatever co_return names
    co_return copia;
}

// The reference points into m_voci and ends with the next successful sync or blocca. Code that
// waits in between needs a copy, as aggiornaVoce and cestinaVoce take.
const Voce& Vault::trova(const QString& richiesta, const std::optional<QString>& progetto,
                         bool soloOrganizzazione) const
{
    return serrapasso::trova(m_voci, richiesta, progetto, soloOrganizzazione);
}

std::optional<QString> Vault::raccoltaDaNome(const QString& nome) const
{
    return serrapasso::raccoltaDaNome(m_chiavi, nome);
}

bool Vault::raccoltaScrivibile(const QString& nome) const
{
    return serrapasso::raccoltaScrivibile(m_chiavi, nome);
}

// The way of the three writes to the server: renews the token if needed, sends, and returns the
// answer as an object. After the second wait no member is used, so the check that follows the
// first is enough.
QCoro::Task<Json> Vault::_chiamata(QByteArray metodo, QString percorso, std::optional<Json> corpo)
{
    QPointer<Vault> vivo(this);
    co_await rinnovaSeScaduto();
    if (!vivo || !m_credenziali)
        throw ErroreVault(QString::fromUtf8("vault non sbloccato"));
    QNetworkRequest r = richiesta(percorso);
    r.setRawHeader("Authorization", "Bearer " + m_credenziali->accessToken.toUtf8());
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QByteArray testo = corpo ? QByteArray::fromStdString(corpo->dump()) : QByteArray();
    const Risposta risposta = co_await invia(r, metodo, std::move(testo));
    // A success with an empty body gives {}, so callers can look up members without checking.
    if (risposta.stato < 300)
        co_return _json(risposta.corpo, risposta.stato);
    Json motivo = Json::object();
    try {
        motivo = _json(risposta.corpo, risposta.stato);
    } catch (const ErroreVault&) {
        // a refusal that is not JSON still has its status
    }
    // When the body was not JSON, motivo is still {} and the message has the status alone, as in
    // "il vault ha risposto 502".
    throw ErroreVault(motivoDelVault(motivo, risposta.stato));
}

// Finds the organization whose key a new item must be encrypted under. The map from the last sync
// answers first.
QString Vault::_orgDellaRaccolta(const QString& raccolta) const
{
    if (const auto it = m_chiavi.organizzazioniRaccolte.constFind(raccolta);
        it != m_chiavi.organizzazioniRaccolte.cend())
        return *it;
    if (const QString* nome = m_chiavi.nomiRaccolte.trova(raccolta)) {
        for (const Voce& v : m_voci) {
            if (v.organizzazione && v.raccolte.contains(*nome))
                return *v.organizzazione;
        }
    }
    // With a single organization key there is nothing to choose between. With none or several the
    // function throws instead of guessing.
    if (m_chiavi.chiaviOrganizzazioni.size() == 1)
        return m_chiavi.chiaviOrganizzazioni.constBegin().key();
    throw ErroreVault(QString::fromUtf8("non capisco a quale organizzazione appartiene la raccolta"));
}

QString Vault::_perChi() const
{
    if (!m_idUtente)
        throw ErroreVault(
            QString::fromUtf8("manca l'id dell'utente del vault: serve prima una sincronizzazione"));
    return *m_idUtente;
}

// raccolta is a collection's name and is turned into its id here. The checks and the encryption
// are done before the first wait, so they all see the same sync, and no member is used after it.
// The result is the new item's id.
QCoro::Task<QString> Vault::creaVoce(QString raccolta, QString nome, bool notaSicura,
                                     std::optional<QString> note, std::optional<QString> password,
                                     std::optional<QString> uri, std::optional<QString> utente, Campi campi)
{
    const std::optional<QString> idRaccolta = raccoltaDaNome(raccolta);
    if (!idRaccolta)
        throw ErroreVault(QString::fromUtf8("raccolta «") + raccolta +
                          QString::fromUtf8("» non trovata nel vault"));
    const QString org = _orgDellaRaccolta(*idRaccolta);
    const QByteArray chiave = m_chiavi.chiaviOrganizzazioni.value(org);
    // QHash::value returns an empty array for an organization it does not know, and encryption
    // must not go on with that as a key.
    if (chiave.isEmpty())
        throw ErroreVault(QString::fromUtf8("chiave dell'organizzazione non disponibile"));
    Json cifrata = _corpoVoce(chiave, nome, campi, notaSicura, note, password, uri, utente);
    cifrata["organizationId"] = u8(org);
    cifrata["encryptedFor"] = u8(_perChi());
    cifrata["encryptedByKeyId"] = nullptr;
    Json richiestaCrea = Json::object();
    richiestaCrea["cipher"] = std::move(cifrata);
    richiestaCrea["collectionIds"] = Json::array();
    richiestaCrea["collectionIds"].push_back(u8(*idRaccolta));
    const Json risposta = co_await _chiamata(
        QByteArrayLiteral("POST"), QString::fromUtf8("/api/ciphers/create"), std::move(richiestaCrea));
    // By now the server has accepted the item, so an answer without an id gives an empty text and
    // not an error.
    co_return _testo(_k(risposta, "id")).value_or(QString());
}

QCoro::Task<> Vault::aggiornaVoce(Voce voce, Modifiche modifiche)
{
    if (!voce.organizzazione)
        throw ErroreVault(QString::fromUtf8("questa app cambia solo le voci di un progetto"));
    const QByteArray chiaveOrg = m_chiavi.chiaviOrganizzazioni.value(*voce.organizzazione);
    if (chiaveOrg.isEmpty())
        throw ErroreVault(QString::fromUtf8("chiave dell'organizzazione non disponibile"));
    // A value missing from modifiche means unchanged, not emptied: with just a new password, the
    // name, notes, URI, user and fields come from voce.
    const ValoriGestiti valori{
        .nome = modifiche.nome.value_or(voce.nome),
        .note = modifiche.note ? modifiche.note : voce.note,
        .password = modifiche.password ? modifiche.password : voce.password,
        .uri = modifiche.uri ? modifiche.uri : voce.uri,
        .utente = modifiche.username ? modifiche.username : voce.utente,
        .campi = modifiche.campi.value_or(voce.campi),
    };
    // The update starts from the encrypted copy the server sent, not from the decrypted values
    // alone. voce must therefore come from a sync; one without a readable grezzo is refused.
    const Json grezzo = leggiJsonOScarta(voce.grezzo);
    if (!grezzo.is_object())
        throw ErroreVault(QString::fromUtf8("copia della voce illeggibile: serve una sincronizzazione"));
    // An item with a key of its own is encrypted under that key, unwrapped with the
    // organization's; otherwise the organization key is used directly.
    Json corpo = corpoAggiornato(grezzo, chiaveDellaVoce(grezzo, chiaveOrg), valori);
    corpo["organizationId"] = u8(*voce.organizzazione);
    corpo["encryptedFor"] = u8(_perChi());
    corpo["encryptedByKeyId"] = nullptr;
    // Tells the server which revision the change is based on; it is left out when the sync gave
    // none.
    if (!voce.revisione.isEmpty())
        corpo["lastKnownRevisionDate"] = u8(voce.revisione);
    co_await _chiamata(QByteArrayLiteral("PUT"), QString::fromUtf8("/api/ciphers/") + voce.id,
                       std::move(corpo));
}

// Moves the item to the trash with an empty PUT. It stays in m_voci until the next sync, where
// decifraSync skips items that have a deletedDate.
QCoro::Task<> Vault::cestinaVoce(Voce voce)
{
    co_await _chiamata(QByteArrayLiteral("PUT"),
                       QString::fromUtf8("/api/ciphers/") + voce.id + QString::fromUtf8("/delete"),
                       std::nullopt);
}

} // namespace serrapasso
