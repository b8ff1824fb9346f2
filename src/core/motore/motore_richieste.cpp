// Access requests: checked against the ledger and the vault, answered by
// themselves under a standing permission or when a person decides.

#include "core/proto/base64url.h"
#include "core/proto/errore_protocollo.h"
#include "core/proto/sodio.h"
#include "core/stato/modi.h"
#include "core/vault/catalogo.h"
#include "core/vault/errore_vault.h"
#include "core/vault/totp.h"
#include "membri.h"
#include "motore.h"

namespace serrapasso {

namespace {

constexpr qint64 finestraSecondi = 300;

// Starts from an explicit object so that no fields give {} and not null.
Json jsonDi(const Campi& campi)
{
    Json oggetto = Json::object();
    for (const auto& [nome, valore] : campi)
        oggetto[u8(nome)] = u8(valore);
    return oggetto;
}

} // namespace

// The name found in the vault wins over the text of the request, which may have matched an item
// named differently.
std::optional<QString> RichiestaInArrivo::progetto() const
{
    return Stato::progettoDellaVoce(voceTrovata ? voceTrovata->nome : voce);
}

bool RichiestaInArrivo::soloNomi() const
{
    return eVoceNomi(voce);
}

// Judges a pushed request in steps: known host, allowed item, session of that host, fresh date,
// token signature. What passes is answered at once under a standing permission or put on the
// pending list for a person. Requests that do not concern this device end quietly; inconsistent
// ones throw.
QCoro::Task<> Motore::_nuovaRichiesta(Json busta, std::optional<QString> firmaToken, qint64 scade,
                                      std::optional<QString> hostNome)
{
    QPointer<Motore> vivo(this);
    const Json dati = m_protocollo.apri(busta, QStringLiteral("richiesta"));
    const QString id = membri::testo(dati, "id");
    // The relay may push the same request again; one that is waiting or that this device has
    // already settled is not opened twice.
    if (m_richieste.contiene(id) || m_richiesteGestite.contains(id))
        co_return;
    const QString host = testoDi(membro(busta, "chiave"));
    const Host* registrato = m_stato.host().trova(host);
    if (!registrato) {
        // Before the ledger is here nobody can be judged: say so rather than drop it unseen.
        if (!m_stato.chiaveGenesi())
            _emetti(EvErrore{QStringLiteral("richiesta arrivata prima del registro del gruppo: la vedrai "
                                            "quando il postino la manda di nuovo")});
        co_return;
    }
    const QString voce = membri::testo(dati, "voce");
    const std::optional<QString> email = miaEmail();
    // This first test uses the name as asked. _cercaVoce repeats it on the name the vault really
    // finds, which can lie in another project.
    if (!email || !m_stato.puoApprovare(*email, voce) || !m_stato.hostPuoChiedere(host, voce))
        co_return; // not an approver of this item
    const Json& bustaSessione = membri::oggetto(dati, "sessione");
    const Json sessione = m_protocollo.apri(bustaSessione, QStringLiteral("sessione"));
    // Both the key on the session's envelope and the host named inside it must be the requester's,
    // or one computer could present a session that belongs to another.
    if (testoDi(membro(bustaSessione, "chiave")) != host || testoDi(membro(sessione, "host")) != host)
        throw ErroreProtocollo(QStringLiteral("sessione non firmata dal suo host"));
    // Off by 300 seconds in either direction still passes; 301 does not.
    if (std::abs(m_protocollo.adesso() - membri::intero(dati, "creata")) > finestraSecondi)
        co_return;
    const std::optional<QString> tokenFirmaPub = membri::testoOpzionale(dati, "token_firma_pub");
    // A request that names a token key is checked against it even when firma_token is absent, so
    // leaving the signature out does not skip the check.
    if (tokenFirmaPub)
        m_protocollo.verificaFirmaToken(busta, *tokenFirmaPub, firmaToken.value_or(QString()));

    RichiestaInArrivo r;
    r.id = id;
    r.host = host;
    // The name comes from the relay's message first, then from the ledger, and last from the first
    // 8 characters of the host's key.
    r.hostNome = hostNome                       ? *hostNome
                 : registrato->nome.is_string() ? qs(registrato->nome.get<std::string>())
                                                : host.left(8);
    r.voce = voce;
    r.motivo = testoDi(membro(dati, "motivo"));
    r.sessionePub = membri::testo(sessione, "pub");
    r.sessione = membri::testo(sessione, "id");
    r.etichetta = membri::testoOpzionale(sessione, "etichetta").value_or(r.sessione);
    for (const Json& campo : membri::lista(dati, "campi")) {
        if (!campo.is_string())
            throw membri::tipoSbagliato("campi", "una lista di testi");
        r.campi.append(qs(campo.get<std::string>()));
    }
    r.tokenFirmaPub = tokenFirmaPub;
    r.scade = scade;
    // Needs the item, host and fields already set; it fills in voceTrovata, errore or both.
    _cercaVoce(r);
    if (r.voceTrovata) {
        r.nuovaVoce = !m_vociSpiegate.contains(r.voceTrovata->nome);
        r.limite = m_stato.limiteDi(r.voceTrovata->nome);
    }

    // An item with an error never takes the automatic path. A request signed with a token is
    // looked up by the token's key and without a session; any other is looked up by its session
    // key.
    const Permesso* permesso =
        r.voceTrovata && !r.errore
            ? m_stato.trovaPermesso(r.voceTrovata->nome, host,
                                    tokenFirmaPub ? std::nullopt : std::optional<QString>(r.sessionePub),
                                    QStringLiteral("lettura"), tokenFirmaPub)
            : nullptr;
    // A permission answers only for what it was given; anything more goes to a person.
    if (permesso && permesso->copre(r.campi)) {
        // Marked before the first wait: the same request pushed again meanwhile is ignored.
        m_richiesteGestite.insert(id);
        // A copy, because the permission lives in m_stato, which a sync during the waits may
        // rebuild.
        const Permesso p = *permesso;
        const QStringList campi = p.campi;
        // The answer goes out as a one-time one so that _rispondi does not create a second
        // permission beside the existing one.
        const Scelta unaVolta{modo::unaVolta, std::nullopt};
        const std::optional<QString> nota = QStringLiteral("permesso già dato (") + p.modo + QLatin1Char(')');
        try {
            // The deposit carries all the fields the permission grants, while the answer carries
            // only those of this request.
            co_await _deposita(p.id, *r.voceTrovata, p.bustaPub, campi);
            co_await _rispondi(r, unaVolta, nota);
        } catch (const ErroreProtocollo& e) {
            // On a conflict the request is dropped quietly, without announcing an automatic
            // answer.
            if (!eConflitto(e))
                throw;
            co_return;
        }
        if (vivo)
            _emetti(EvAutomatica{});
        co_return;
    }

    // Stored before the first wait: a repeated push meanwhile finds it and stops.
    const bool daSpiegare = r.voceTrovata && !m_vociSpiegate.contains(r.voceTrovata->nome);
    // The item counts as explained from now on, but r.nuovaVoce was set earlier, so this first
    // request still carries the mark.
    if (daSpiegare)
        m_vociSpiegate.insert(r.voceTrovata->nome);
    m_richieste.metti(id, r);
    _emetti(EvRichiesta{r});
    if (daSpiegare)
        co_await _scriviVociSpiegate();
}

void Motore::_cercaVoce(RichiestaInArrivo& r) const
{
    try {
        if (!m_vault || !m_vault->sbloccato())
            throw ErroreVault(QStringLiteral("vault bloccato su questo dispositivo"));
        // A request for names only has no single item behind it, so _catalogo builds one; the rest
        // of the checks then treat both alike.
        Voce v = r.soloNomi() ? _catalogo(r.voce, r.host)
                              : m_vault->trova(r.voce, Stato::progettoDellaVoce(r.voce), !sonoTitolare());
        QStringList mancano;
        // "totp" and "*" are not names of ordinary fields and have their own tests below. A
        // request for "utente" and "totp" on an item with the first but no code ends with only
        // totp listed as missing.
        for (const QString& c : r.campi)
            if (c != QLatin1String("totp") && c != QLatin1String("*") && !v.campo(c))
                mancano.append(c);
        if (r.campi.contains(QLatin1String("totp")) && !(v.totp && !v.totp->isEmpty()))
            mancano.append(QStringLiteral("totp"));
        if (r.tuttiICampi() && v.campi.isEmpty())
            mancano.append(QStringLiteral("campi personalizzati"));
        if (!mancano.isEmpty())
            r.errore = QStringLiteral("la voce «") + v.nome + QStringLiteral("» non ha: ") +
                       mancano.join(QStringLiteral(", "));
        const std::optional<QString> email = miaEmail();
        // This message replaces one about missing fields, since an item outside the allowed
        // projects cannot be given whatever it contains.
        if (!email || !m_stato.puoApprovare(*email, v.nome) || !m_stato.hostPuoChiedere(r.host, v.nome))
            r.errore = QStringLiteral("la voce trovata «") + v.nome +
                       QStringLiteral("» è fuori dai progetti di chi chiede o di chi approva");
        // Kept even when errore is set: the error stops the automatic answer, and decidi hands it
        // to ammessa together with the choice.
        r.voceTrovata = std::move(v);
    } catch (const ErroreVault& e) {
        r.errore = m_vault && m_vault->sbloccato() ? e.messaggio()
                                                   : QStringLiteral("vault bloccato su questo dispositivo");
    }
}

// True means the answer was delivered; false means that the request was no longer pending, the
// engine went away or the relay reported a conflict. Any other failure is thrown after the
// listeners have been told.
QCoro::Task<bool> Motore::decidi(QString id, Scelta scelta)
{
    QPointer<Motore> vivo(this);
    const RichiestaInArrivo* pendente = m_richieste.trova(id);
    if (!pendente)
        co_return false;
    // The choice is checked against the stored request before anything is sent, so one that is not
    // allowed leaves the request pending.
    const FattiRichiesta fatti{pendente->errore, pendente->limite, pendente->campi, m_protocollo.adesso()};
    if (!ammessa(scelta, fatti))
        throw ErroreProtocollo(QStringLiteral("scelta non ammessa per questa voce"));
    // The pointer may not outlive the wait below, as the entry can be removed meanwhile.
    const RichiestaInArrivo r = *pendente;
    std::exception_ptr errore;
    try {
        co_await _rispondi(r, scelta);
    } catch (...) {
        errore = std::current_exception();
    }
    if (!vivo)
        co_return false;
    // An answer that never reached the relay leaves the request here, to be
    // decided again; any answer of the relay settles it, as for the others.
    if (!eSenzaRisposta(errore)) {
        m_richieste.togli(id);
        m_richiesteGestite.insert(id);
        _emetti(EvGestita{id});
    }
    // Sent in both cases, whether the request left the list or stays to be decided again.
    _emetti(EvStato{});
    if (!errore)
        co_return true;
    try {
        std::rethrow_exception(errore);
    } catch (const ErroreProtocollo& e) {
        if (eConflitto(e))
            co_return false;
        throw;
    }
}

// The one-time code is worked out for the present moment and, if there is none, goes out as empty
// text. Deposits do not come through here; they take the item's stored values.
Campi Motore::_valori(const Voce& voce, const QStringList& campi) const
{
    Campi valori = voce.valori(campi);
    if (campi.contains(QLatin1String("totp")))
        valori.metti(QStringLiteral("totp"),
                     totpAdesso(voce.totp, m_protocollo.adesso()).value_or(QString()));
    return valori;
}

// Sends the answer and, for a lasting choice, also publishes the permission and deposits the
// values. The answer goes first: if its post fails, the exception leaves before any permission
// reaches the ledger.
QCoro::Task<> Motore::_rispondi(RichiestaInArrivo richiesta, Scelta scelta, std::optional<QString> nota)
{
    QPointer<Motore> vivo(this);
    const qint64 adesso = m_protocollo.adesso();
    // Handled before the item is required, so a request whose item was not found can still be
    // refused.
    if (scelta.modo == modo::rifiuta) {
        const Json dati{{"richiesta", u8(richiesta.id)},
                        {"esito", "negata"},
                        {"modo", nullptr},
                        {"nota", opzionaleJson(nota)},
                        {"creata", adesso}};
        Json corpo{{"busta", m_protocollo.busta(QStringLiteral("risposta"), dati, *m_io)}};
        co_await _post(QStringLiteral("/v1/risposte"), std::move(corpo));
        co_return;
    }
    if (!richiesta.voceTrovata)
        throw ErroreProtocollo(QStringLiteral("scelta non ammessa per questa voce"));
    const Voce& voce = *richiesta.voceTrovata;
    const Campi valori = _valori(voce, richiesta.campi);

    // Refusals have already returned, so any mode other than the one-time one creates a
    // permission.
    const bool duratura = scelta.modo != modo::unaVolta;
    const bool perToken = scelta.modo.startsWith(QLatin1String("token"));
    Json permesso = nullptr;
    Json scade = nullptr;
    Json soggetto = nullptr;
    std::optional<QByteArray> token;
    if (duratura) {
        permesso = u8(idCasuale());
        // Only a "-minuti" mode ends by itself; minutes given with another are ignored.
        if (scelta.minuti && scelta.modo.endsWith(QLatin1String("-minuti")))
            scade = adesso + static_cast<qint64>(*scelta.minuti) * 60;
        if (perToken) {
            // Only the two public parts go into the ledger entry; the token itself travels once,
            // inside the sealed part of the answer.
            token = m_protocollo.tokenNuovo();
            const auto [bustaPub, firmaPub] = m_protocollo.tokenPubbliche(*token);
            soggetto = Json{{"tipo", "token"}, {"firma_pub", u8(firmaPub)}, {"busta_pub", u8(bustaPub)}};
        } else {
            soggetto =
                Json{{"tipo", "sessione"}, {"busta_pub", u8(richiesta.sessionePub)}, {"firma_pub", nullptr}};
        }
    }
    // Values and token are sealed for the session's key; the data around the seal holds only what
    // the relay may read.
    Json sigillato{{"richiesta", u8(richiesta.id)}, {"campi", jsonDi(valori)}};
    if (token)
        sigillato["token"] = u8(b64u(*token));
    const Json dati{{"richiesta", u8(richiesta.id)},
                    {"esito", "approvata"},
                    {"modo", u8(scelta.modo)},
                    {"permesso", permesso},
                    {"voce", u8(voce.nome)},
                    {"scade", scade},
                    {"nota", opzionaleJson(nota)},
                    {"sigillo", u8(m_protocollo.sigilla(sigillato, richiesta.sessionePub))},
                    {"creata", adesso}};
    Json corpo{{"busta", m_protocollo.busta(QStringLiteral("risposta"), dati, *m_io)}};
    co_await _post(QStringLiteral("/v1/risposte"), std::move(corpo));
    if (!duratura || !vivo)
        co_return;

    QStringList campi = richiesta.campi;
    // The ledger entry lists the lasting fields only: a one-time code is computed for each answer
    // and is not part of the permission.
    campi.removeAll(QStringLiteral("totp"));
    const QString idPermesso = qs(permesso.get<std::string>());
    const QString bustaPub = testoDi(soggetto["busta_pub"]);
    Json voceRegistro{
        {"id", permesso},          {"voce", u8(voce.nome)},          {"host", u8(richiesta.host)},
        {"modo", u8(scelta.modo)}, {"soggetto", soggetto},           {"scade", scade},
        {"creato", adesso},        {"motivo", u8(richiesta.motivo)}, {"richiesta", u8(richiesta.id)},
        {"campi", listaDi(campi)}};
    // Carries the same id as the answer just sent, so the requester can tie the two together. It
    // must precede the deposit, which refers to this permission.
    co_await _pubblica(QStringLiteral("permesso+"), std::move(voceRegistro));
    if (!vivo)
        co_return;
    co_await _deposita(idPermesso, voce, bustaPub, richiesta.campi);
}

// Leaves the item's values at the relay, sealed for the key of the permission's holder, and notes
// which revision of the item they come from.
QCoro::Task<> Motore::_deposita(QString permesso, Voce voce, QString bustaPub, QStringList campi)
{
    QPointer<Motore> vivo(this);
    campi.removeAll(QStringLiteral("totp")); // a one-time code is never deposited
    const Json sigillato{
        {"permesso", u8(permesso)}, {"voce", u8(voce.nome)}, {"campi", jsonDi(voce.valori(campi))}};
    const Json dati{{"permesso", u8(permesso)},
                    {"voce", u8(voce.nome)},
                    {"busta_pub", u8(bustaPub)},
                    {"sigillo", u8(m_protocollo.sigilla(sigillato, bustaPub))},
                    {"revisione_voce", u8(voce.revisione)},
                    {"creato", m_protocollo.adesso()}};
    Json busta = m_protocollo.busta(QStringLiteral("deposito"), dati, *m_io);
    co_await _post(QStringLiteral("/v1/depositi"), std::move(busta));
    if (!vivo)
        co_return;
    // Recorded only after the post has succeeded, so a failed deposit leaves the earlier revision,
    // or none, on record.
    m_revisioniDepositate.insert(permesso, voce.revisione);
    co_await _scriviRevisioniDepositate();
}

// The counterpart of _deposita for an item that is no longer to be had: the sealed part has no
// fields and carries the mancante mark, and the revision is null.
QCoro::Task<> Motore::_depositaMancante(QString permesso, QString voce, QString bustaPub)
{
    QPointer<Motore> vivo(this);
    const Json sigillato{
        {"permesso", u8(permesso)}, {"voce", u8(voce)}, {"campi", Json::object()}, {"mancante", true}};
    const Json dati{{"permesso", u8(permesso)},  {"voce", u8(voce)},
                    {"busta_pub", u8(bustaPub)}, {"sigillo", u8(m_protocollo.sigilla(sigillato, bustaPub))},
                    {"revisione_voce", nullptr}, {"creato", m_protocollo.adesso()}};
    Json busta = m_protocollo.busta(QStringLiteral("deposito"), dati, *m_io);
    co_await _post(QStringLiteral("/v1/depositi"), std::move(busta));
    if (!vivo)
        co_return;
    // The marker takes the place of a revision, so the map shows that the absence has been
    // deposited for this permission.
    m_revisioniDepositate.insert(permesso, revisioneMancante);
    co_await _scriviRevisioniDepositate();
}

QCoro::Task<> Motore::_scriviRevisioniDepositate()
{
    // The whole map is written each time, as an object even when empty, since the loader accepts
    // only an object.
    Json revisioni = Json::object();
    for (auto it = m_revisioniDepositate.cbegin(); it != m_revisioniDepositate.cend(); ++it)
        revisioni[u8(it.key())] = u8(it.value());
    co_await _scriviJson(QStringLiteral("revisioni_depositate"), std::move(revisioni));
}

} // namespace serrapasso
