// What hosts send for the devices: access requests, stores, amends and
// proposals; and what they read back.

#include "core/proto/errore_protocollo.h"
#include "core/proto/limiti_richiesta.h"
#include "core/stato/scritture.h"
#include "errore_http.h"
#include "postino.h"

#include <algorithm>
#include <QRegularExpression>

namespace serrapasso {

namespace {

// Receives the envelopes hosts send for the devices and lets a host read back where one stands.
// Sending folds the ledger in, opens the envelope, checks signer, session, clock and the fields
// its type needs, then answers at once for a repeat or a deposit. Otherwise it stores a Pendente
// with its deadline, pushes it to the devices that may answer and writes the history line. An
// envelope refused on the way leaves no pending entry, as storing comes after the checks.
constexpr qint64 finestraProposte = 86700;    // the devices' own window for proposals
constexpr qsizetype motivoNelloStorico = 200; // characters: history lines are read on small screens
constexpr qsizetype azioniNelloStorico = 20;  // a proposal's actions named in its history line
constexpr qsizetype oggettoNelloStorico = 200;

// Returns an entry of the static list, so the reference outlives the temporary that invia passes
// in. The error echoes at most 40 characters of an unknown type.
const QString& tipoAccettato(const QString& tipo)
{
    static const QStringList tipi{QStringLiteral("richiesta"), QStringLiteral("store"),
                                  QStringLiteral("amend"), QStringLiteral("proposta")};
    const qsizetype i = tipi.indexOf(tipo);
    if (i < 0)
        throw ErroreHttp(400, QStringLiteral("tipo di busta non accettato: ") + tipo.left(40));
    return tipi[i];
}

// The id is chosen by the host, not by the relay, and later names the envelope in m_pendenti and
// in the host's status path.
QString idValido(const Json& dati)
{
    static const QRegularExpression forma(QStringLiteral("^[A-Za-z0-9_-]{8,64}$"));
    const Json& id = membro(dati, "id");
    if (!id.is_string() || !forma.match(qs(id.get<std::string>())).hasMatch())
        throw ErroreHttp(
            400, QStringLiteral("id della richiesta non valido (da 8 a 64 caratteri A-Z a-z 0-9 _ -)"));
    return qs(id.get<std::string>());
}

// An empty array passes, so a request may name no field at all; null does not. Once this holds,
// callers can read each element as a string without checking again.
bool listaDiTesti(const Json& valore)
{
    if (!valore.is_array())
        return false;
    for (const Json& v : valore)
        if (!v.is_string())
            return false;
    return true;
}

// Descriptions of the proposed actions, for the history line.
Json descriviAzioni(const Json& azioni)
{
    Json testi = Json::array();
    for (const Json& azione : azioni) {
        // Reached only when there is a further action to name: with 25 actions, 20 are described
        // and the last line reads "… e altre 5"; with exactly 20 the loop ends first and no such
        // line is added.
        if (testi.size() == static_cast<std::size_t>(azioniNelloStorico)) {
            testi.push_back(u8(QStringLiteral("… e altre %1").arg(azioni.size() - testi.size())));
            break;
        }
        const Json& dati = membro(azione, "dati");
        QString oggetto;
        // The first non-empty text among the three names the object. When none is found, the trim
        // below drops the space left after the type.
        for (const char* chiave : {"nome", "email", "voce"})
            if (oggetto.isEmpty() && membro(dati, chiave).is_string())
                oggetto = qs(membro(dati, chiave).get<std::string>()).left(oggettoNelloStorico);
        testi.push_back(u8(QString(testoDi(membro(azione, "tipo")) + u' ' + oggetto).trimmed()));
    }
    return testi;
}

// Collects the names of the fields an amend touches, never their values, so the history line does
// not carry the new contents. An entry with "password_byte" 16 and a "uri" gives ["password",
// "uri"].
Json nomiDeiCampi(const Json& voce)
{
    Json nomi = Json::array();
    // A "campi" that is not an array counts as empty, so an amend of the password alone still gets
    // its line.
    for (const Json& campo : membro(voce, "campi").is_array() ? membro(voce, "campi") : Json::array())
        nomi.push_back(testoDi(membro(campo, "nome")).toStdString());
    if (membro(voce, "password_byte").is_number())
        nomi.push_back("password");
    for (const auto& [chiave, nome] : {std::pair{"utente", "username"}, {"uri", "uri"}, {"note", "notes"}})
        if (!membro(voce, chiave).is_null())
            nomi.push_back(nome);
    return nomi;
}

} // namespace

// Answers in one of three shapes: the current state for a repeated envelope, the same plus
// "destinatari" for one just pushed, or "stato": "deposito" with the deposit itself when no device
// had to be asked.
Json Postino::invia(const Json& corpo)
{
    if (!corpo.is_object())
        throw ErroreHttp(400, QStringLiteral("corpo non valido: serve {\"busta\": …}"));
    const Json& busta = membro(corpo, "busta");
    const QString tipo = tipoAccettato(testoDi(membro(busta, "tipo")));
    // Must come before the membership checks: a host that another process has removed would
    // otherwise still be found in the group.
    sincronizza();
    const Json dati = apriBusta(busta, tipo);
    const QString host = testoDi(membro(busta, "chiave"));
    if (!stato().host().contiene(host))
        throw ErroreHttp(403, QStringLiteral("questo computer non è abbinato al gruppo"));
    // A computer stands only while its person does: past "scade" (or removed) it gets
    // nothing, neither a deposit, whatever permission names it, nor a device's attention.
    if (!stato().host().trova(host)->persona.isEmpty() && !stato().personaDi(host))
        throw ErroreHttp(403,
                         QStringLiteral("la persona di questo computer non è più nel gruppo o è scaduta"));
    const bool proposta = tipo == QLatin1String("proposta");

    Pendente p;
    p.id = idValido(dati);
    p.tipo = tipo;
    p.host = host;
    p.busta = busta;
    p.dati = dati;

    // The session is an envelope of its own inside the data. Both its signer and the "host" it
    // names must be the outer signer, or a host could attach a session that belongs to another
    // computer.
    const Json sessione = apriBusta(membro(dati, "sessione"), QStringLiteral("sessione"));
    if (testoDi(membro(membro(dati, "sessione"), "chiave")) != host ||
        testoDi(membro(sessione, "host")) != host)
        throw ErroreHttp(400, proposta ? QStringLiteral("sessione non firmata dal suo computer")
                                       : QStringLiteral("sessione non firmata dal suo host"));
    const QString sessionePub = testoDi(membro(sessione, "pub"));
    if (!membro(sessione, "pub").is_string())
        throw ErroreHttp(400, QStringLiteral("sessione senza chiave \"pub\""));

    // Read once and used for the clock window, `creato` and `scade`, so the three agree even if
    // the second changes meanwhile.
    const qint64 t = adesso();
    const qint64 finestra = proposta ? finestraProposte : m_opzioni.finestraOrologio;
    const std::optional<qint64> creata = interoDi(membro(dati, "creata"));
    // Both ends are included: for a proposal at t = 100000, any "creata" from 13300 to 186700
    // passes.
    if (!creata || *creata < t - finestra || *creata > t + finestra)
        throw ErroreHttp(400,
                         QStringLiteral("richiesta fuori tempo: controlla l'orologio di questo computer"));

    // What one request may make the relay keep, store and show.
    const Json& motivo = membro(dati, "motivo");
    // Measured in bytes, unlike "voce" and "campi" below, which count QString units: an accented
    // letter takes two here and one there.
    if (!motivo.is_null() && (!motivo.is_string() || motivo.get_ref<const std::string&>().size() >
                                                         static_cast<std::size_t>(motivoMassimo)))
        throw ErroreHttp(400, QStringLiteral("\"motivo\" non valido (un testo di al massimo 1 KiB)"));
    if (tipo == QLatin1String("richiesta")) {
        if (!membro(dati, "voce").is_string() || p.voce().isEmpty() || !listaDiTesti(membro(dati, "campi")))
            throw ErroreHttp(400, QStringLiteral("richiesta senza \"voce\" o \"campi\""));
        if (p.voce().size() > voceMassima)
            throw ErroreHttp(400, QStringLiteral("\"voce\" troppo lunga (al massimo 200 caratteri)"));
        // Reading the elements as strings relies on listaDiTesti having passed just above; without
        // it get would throw on a number.
        const Json& campi = dati["campi"];
        if (campi.size() > static_cast<std::size_t>(campiMassimi) ||
            std::any_of(campi.begin(), campi.end(),
                        [](const Json& c) { return qs(c.get<std::string>()).size() > campoMassimo; }))
            throw ErroreHttp(400, QStringLiteral("troppi \"campi\" (al massimo 50 nomi di 100 caratteri)"));
        const Json& tokenPub = membro(dati, "token_firma_pub");
        if (!tokenPub.is_null()) {
            // The proof travels beside the envelope rather than in it, because it is checked over
            // the envelope. It is kept in `p` so that messaggioPendente can pass it on to the
            // devices.
            const QString prova = testoDi(membro(corpo, "firma_token"));
            try {
                m_registro.protocollo().verificaFirmaToken(busta, testoDi(tokenPub), prova);
            } catch (const std::exception&) {
                throw ErroreHttp(400, QStringLiteral("prova del token non valida"));
            }
            p.firmaToken = prova;
        }
    } else if (proposta) {
        const Persona* chi = stato().personaDi(host);
        if (!chi || !chi->titolare())
            throw ErroreHttp(
                403, QStringLiteral("solo il computer di un titolare può proporre modifiche al gruppo"));
        const Json& azioni = membro(dati, "azioni");
        if (!azioni.is_array() || azioni.empty())
            throw ErroreHttp(400, QStringLiteral("proposta senza azioni"));
        // The devices' own rules: what they would drop never reaches them.
        if (!std::all_of(azioni.begin(), azioni.end(), azioneProponibile))
            throw ErroreHttp(400, QStringLiteral("proposta con azioni non ammesse"));
    } else if (!membro(dati, "voce").is_object() || p.voce().isEmpty()) {
        // In a store or an amend "voce" is an object, while in a request it is plain text;
        // p.voce() is read for both.
        throw ErroreHttp(400, QStringLiteral("manca la descrizione della voce"));
    } else {
        // The validators are run for what they raise and their results dropped: the devices get
        // the envelope as the host signed it.
        try {
            if (tipo == QLatin1String("store"))
                (void)validaVoceStore(dati["voce"]);
            else
                (void)validaVoceAmend(dati["voce"]);
        } catch (const ErroreProtocollo& e) {
            throw ErroreHttp(400, e.messaggio());
        }
    }

    // The same computer sending the same envelope again (its reply was lost): where it stands now.
    const auto giaVisto = [&](const Pendente& gia) {
        // The whole envelope must be equal. One rebuilt with a new "creata" under the same id is
        // not a repeat and gets the 409, as does an id that another host is using.
        if (gia.host == host && gia.tipo == tipo && gia.busta == busta)
            return statoPendente(gia);
        throw ErroreHttp(409, QStringLiteral("id già usato da un'altra richiesta"));
    };
    // Looked up before the ceiling on open requests, so a host that has reached it can still
    // resend an envelope and learn its state.
    if (const Pendente* gia = m_pendenti.trova(p.id))
        return giaVisto(*gia);
    if (m_pendenti.apertiDi(host) >= m_opzioni.richiesteApertePerHost)
        throw ErroreHttp(429,
                         QStringLiteral("troppe richieste aperte da questo computer: attendi le risposte"));

    // Comes before the recipients are worked out, so a deposit is served even when no device could
    // approve. Nothing is stored in that case, and pendenteDelHost will not find this id.
    if (tipo == QLatin1String("richiesta")) {
        if (std::optional<Json> risposta = dalDeposito(p, sessionePub))
            return *std::move(risposta);
    }

    // A copy, not a reference: destinatariDi hands out an entry of a cache that holds only for the
    // current second and ledger.
    const QStringList chi = destinatariDi(p);
    if (chi.isEmpty())
        throw ErroreHttp(403, proposta ? QStringLiteral("nessun titolare può ricevere questa proposta")
                                       : QStringLiteral("nessuno nel gruppo può approvare «") + p.voce() +
                                             QStringLiteral("» chiesta da questo computer"));
    // Both times must be set before messaggioPendente, which writes `scade` into the push.
    p.creato = t;
    p.scade = t + (proposta ? m_opzioni.durataProposta : m_opzioni.durataRichiesta);
    // Pushed whole to every device, which reads no message larger than this.
    const std::string push = messaggioPendente(p).dump();
    // Measured on the text as it will be sent, in bytes, and before storing, so an envelope too
    // large for the devices never waits for an answer that cannot come.
    if (static_cast<qint64>(push.size()) > messaggioDispositivoMassimo)
        throw ErroreHttp(413, QStringLiteral("busta troppo grande: i dispositivi leggono messaggi di al "
                                             "massimo 4 MiB, sigilli e intestazione compresi"));
    // `p` is moved into the store on the next line, and the id is still needed when aggiungi
    // returns null.
    const QString id = p.id;
    const Pendente* aggiunto = m_pendenti.aggiungi(std::move(p));
    if (!aggiunto) {
        // Another process stored the id since we looked.
        if (const Pendente* gia = m_pendenti.trova(id))
            return giaVisto(*gia);
        throw ErroreHttp(409, QStringLiteral("id già usato da un'altra richiesta"));
    }
    const Pendente& nuovo = *aggiunto;

    // Sends the very text that was measured, rather than building the message a second time.
    m_sportello.inviaTesto(chi, QString::fromStdString(push));
    annuncia(TraProcessi::Cosa::Pendente, nuovo.id);
    storicoDelPendente(nuovo, chi);

    Json risposta = statoPendente(nuovo);
    // Counts the devices entitled to answer, not those that are connected or have received the
    // push.
    risposta["destinatari"] = chi.size();
    return risposta;
}

// Looks for a standing permission with a deposit that can answer the request without a device. An
// empty result is not an error: invia goes on and asks the devices.
std::optional<Json> Postino::dalDeposito(const Pendente& p, const QString& sessionePub)
{
    const QString voce = p.voce();
    const Json& tokenPub = membro(p.dati, "token_firma_pub");
    const std::optional<QString> token =
        tokenPub.is_string() ? std::optional<QString>(qs(tokenPub.get<std::string>())) : std::nullopt;
    // A request with a token key is looked up by that key, and its session key is left out;
    // without a token the session key is what counts.
    const Permesso* permesso = stato().trovaPermesso(
        voce, p.host, token ? std::nullopt : std::optional(sessionePub), QStringLiteral("lettura"), token);
    // A deposit holds the permission's fields and never a one-time code.
    QStringList chiesti;
    for (const Json& campo : p.dati["campi"])
        chiesti.append(qs(campo.get<std::string>()));
    // A single field outside the permission sends the whole request to the devices: nothing is
    // served in part.
    if (!permesso || !permesso->copre(chiesti))
        return std::nullopt;
    const Json* deposito = m_depositi.di(permesso->id);
    if (!deposito)
        return std::nullopt;

    // These devices were not asked, but the withdrawal enters the history of those that could have
    // approved it.
    const QStringList chi = destinatariDi(p);
    m_storico.registra(
        adesso(), QStringLiteral("prelievo"),
        Json{{"host", u8(nomeHost(p.host))},
             {"voce", u8(voce)},
             {"modo", u8(permesso->modo)},
             {"motivo", membro(p.dati, "motivo").is_string()
                            ? Json(u8(qs(p.dati["motivo"].get<std::string>()).left(motivoNelloStorico)))
                            : Json()}},
        chi);
    // "da" is the key that signed the deposit, matching statoPendente, where it is the key of the
    // device that answered.
    return Json{{"id", u8(p.id)},      {"tipo", "richiesta"},
                {"stato", "deposito"}, {"permesso", u8(permesso->id)},
                {"busta", *deposito},  {"da", (*deposito)["chiave"]}};
}

// The host's envelope goes in unchanged. The deadline and the host's name are added by the relay
// beside it, so the host's signature does not cover them.
Json Postino::messaggioPendente(const Pendente& p) const
{
    Json m{{"tipo", u8(p.tipo)}, {"busta", p.busta}};
    if (p.firmaToken)
        m["firma_token"] = u8(*p.firmaToken);
    m["scade"] = p.scade;
    m["host_nome"] = u8(nomeHost(p.host));
    return m;
}

// Reads such as d["voce"] and d["azioni"] count on the checks in invia, as a const Json must not
// be indexed by a missing key. The last branch is the proposal, the only type left of the four
// that tipoAccettato lets in.
void Postino::storicoDelPendente(const Pendente& p, const QStringList& chi)
{
    const Json& d = p.dati;
    const Json motivo = membro(d, "motivo").is_string()
                            ? Json(u8(qs(d["motivo"].get<std::string>()).left(motivoNelloStorico)))
                            : Json();
    const std::string host = u8(nomeHost(p.host));
    if (p.tipo == QLatin1String("richiesta"))
        m_storico.registra(p.creato, p.tipo, Json{{"host", host}, {"voce", d["voce"]}, {"motivo", motivo}},
                           chi);
    else if (p.tipo == QLatin1String("store"))
        m_storico.registra(p.creato, p.tipo,
                           Json{{"host", host},
                                {"voce", u8(p.voce())},
                                {"raccolta", testoDi(membro(d["voce"], "raccolta")).toStdString()},
                                {"motivo", motivo}},
                           chi);
    else if (p.tipo == QLatin1String("amend"))
        m_storico.registra(p.creato, p.tipo,
                           Json{{"host", host},
                                {"voce", u8(p.voce())},
                                {"campi", nomiDeiCampi(d["voce"])},
                                {"motivo", motivo}},
                           chi);
    else
        m_storico.registra(p.creato, p.tipo,
                           Json{{"host", host}, {"azioni", descriviAzioni(d["azioni"])}, {"motivo", motivo}},
                           chi);
}

// The header is verified against the keys of the group's hosts, after folding the ledger so that a
// removed one no longer counts. Returns the stored entry itself, not a copy.
const Pendente& Postino::pendenteDelHost(const QString& id, const QString& intestazione,
                                         const QString& percorso)
{
    sincronizza();
    const QString chi =
        m_guardia.verifica(m_registro.protocollo(), intestazione, percorso,
                           [this](const QString& pub) { return stato().host().contiene(pub); });
    const Pendente* p = m_pendenti.trova(id);
    // Another host's id reads as unknown: ids are no one else's business.
    if (!p || p->host != chi)
        throw ErroreHttp(404, QStringLiteral("richiesta sconosciuta o già dimenticata"));
    return *p;
}

// The order of the branches matters: `esito` is dereferenced only once the envelope is neither
// open nor expired, which leaves it answered.
Json Postino::statoPendente(const Pendente& p)
{
    Json s{{"id", u8(p.id)}, {"tipo", u8(p.tipo)}};
    if (p.aperto()) {
        s["stato"] = "in-attesa";
    } else if (p.scaduto()) {
        s["stato"] = "scaduta";
    } else {
        s["stato"] = "risposta";
        s["busta"] = *p.esito;
        s["da"] = u8(p.da);
    }
    s["scade"] = p.scade;
    return s;
}

} // namespace serrapasso
