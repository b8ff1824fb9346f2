// Amend requests: new values sealed for this device laid over an existing
// organization item when a person approves. Never automatic.

#include "core/proto/errore_protocollo.h"
#include "core/vault/errore_vault.h"
#include "membri.h"
#include "motore.h"

#include <QScopeGuard>

namespace serrapasso {

// Derived from the name the request announced, so it is available even when no vault item was
// found.
std::optional<QString> AmendInArrivo::progetto() const
{
    return Stato::progettoDellaVoce(modifica.nome);
}

namespace {

// A missing value stays nullopt, which keeps it apart from an empty text of length 0.
std::optional<qint64> lunghezza(const std::optional<QString>& valore)
{
    return valore ? std::optional<qint64>(valore->size()) : std::nullopt;
}

// One row for each value the amend names, holding lengths and never the values themselves. A field
// of 8 characters announced with 12 gives 8 and 12; the old length is nullopt both when the item
// is missing and when it lacks that value.
QList<Differenza> differenze(const VoceDaModificare& m, const std::optional<Voce>& attuale)
{
    QList<Differenza> d;
    for (const CampoAnnunciato& c : m.campi)
        d.append(Differenza{c.nome,
                            attuale ? lunghezza(attuale->campi.trova(c.nome)
                                                    ? std::optional<QString>(*attuale->campi.trova(c.nome))
                                                    : std::nullopt)
                                    : std::nullopt,
                            c.byte});
    if (m.passwordByte)
        d.append(Differenza{QStringLiteral("password"), attuale ? lunghezza(attuale->password) : std::nullopt,
                            *m.passwordByte});
    if (m.utente)
        d.append(Differenza{QStringLiteral("username"), attuale ? lunghezza(attuale->utente) : std::nullopt,
                            m.utente->size()});
    if (m.uri)
        d.append(Differenza{QStringLiteral("uri"), attuale ? lunghezza(attuale->uri) : std::nullopt,
                            m.uri->size()});
    if (m.note)
        d.append(Differenza{QStringLiteral("notes"), attuale ? lunghezza(attuale->note) : std::nullopt,
                            m.note->size()});
    return d;
}

// The pointer leads into voci and lasts only while that list is unchanged, so _nuovoAmend copies
// the item at once.
const Voce* perId(const QList<Voce>& voci, const QString& id)
{
    for (const Voce& v : voci)
        if (v.id == id)
            return &v;
    return nullptr;
}

} // namespace

// Takes in a pushed amend with two kinds of refusal. An unknown host, missing rights or a stale
// date drop it silently; trouble with the seal, the vault or the item is kept in a.errore, and the
// amend is still listed so that a person can see why it cannot be approved here.
QCoro::Task<> Motore::_nuovoAmend(Json busta, qint64 scade, std::optional<QString> hostNome)
{
    QPointer<Motore> vivo(this);
    const Json dati = m_protocollo.apri(busta, QStringLiteral("amend"));
    const QString id = membri::testo(dati, "id");
    // An id can be pending, already settled or still being taken in; a repeated push in any of the
    // three is ignored.
    if (m_amend.contiene(id) || m_amendGestiti.contains(id) || m_scrittureInArrivo.contains(id))
        co_return;
    m_scrittureInArrivo.insert(id);
    // Frees the id on every way out, exceptions included. The engine may have gone during the
    // sync, hence the QPointer.
    const auto fine = qScopeGuard([vivo, id] {
        if (vivo)
            vivo->m_scrittureInArrivo.remove(id);
    });
    const QString host = testoDi(membro(busta, "chiave"));
    if (!m_stato.host().contiene(host))
        co_return;
    const VoceDaModificare modifica = validaVoceAmend(membro(dati, "voce"));
    const std::optional<QString> email = miaEmail();
    // Both ends need rights on the announced name: the person to approve it and the host to ask
    // for it.
    if (!email || !m_stato.puoApprovare(*email, modifica.nome) ||
        !m_stato.hostPuoChiedere(host, modifica.nome))
        co_return;
    const Json sessione = _sessioneDelHost(dati, host, QStringLiteral("sessione non firmata dal suo host"));
    // The distance counts both ways: with creata at 1000 the amend passes while adesso is between
    // 700 and 1300, ends included.
    if (std::abs(m_protocollo.adesso() - membri::intero(dati, "creata")) > 300)
        co_return;

    AmendInArrivo a;
    a.id = id;
    a.host = host;
    a.modifica = modifica;
    a.scade = scade;
    a.sigillo = _sigilloPerMe(dati);
    if (!a.sigillo) {
        a.errore = QStringLiteral(
            "i valori non sono sigillati per questo dispositivo: approva dal telefono o dal PC");
    } else if (!m_vault || !m_vault->sbloccato()) {
        a.errore = QStringLiteral("vault bloccato su questo dispositivo");
    } else {
        // impostaVault can swap m_vault during the sync, so one client is held for the whole
        // lookup and checked again after the wait.
        QPointer<Vault> vault = m_vault;
        // A sync is spent only on an id the loaded items do not have.
        if (!perId(vault->voci(), modifica.idVault)) {
            try {
                co_await vault->sincronizza();
            } catch (const std::exception&) {
                // looked up again below with what we have
            }
            if (!vivo || !vault)
                co_return;
        }
        if (const Voce* v = perId(vault->voci(), modifica.idVault))
            a.voceTrovata = *v;
        // One writable collection is enough; an item in no collection counts as not writable.
        bool scrivibile = false;
        if (a.voceTrovata)
            for (const QString& r : a.voceTrovata->raccolte)
                scrivibile = scrivibile || vault->raccoltaScrivibile(r);
        // The first failing test supplies the sentence, and the later ones rely on the item having
        // been found. By the last test the names already match, so it catches rights that changed
        // while sincronizza was awaited.
        if (!a.voceTrovata)
            a.errore = QStringLiteral("voce non trovata nel vault con questo id");
        else if (a.voceTrovata->nome != modifica.nome)
            a.errore = QStringLiteral("il nome non coincide con la voce di quell'id («") +
                       a.voceTrovata->nome + QStringLiteral("»): nome diverso dall'id");
        else if (!a.voceTrovata->organizzazione)
            a.errore = QStringLiteral(
                "è una voce personale di questo account: da qui si modificano solo le voci delle raccolte");
        else if (!scrivibile)
            a.errore = QStringLiteral("questo account ha solo la lettura sulla raccolta di questa voce: da "
                                      "qui non si può modificare");
        else if (!m_stato.puoApprovare(*email, a.voceTrovata->nome) ||
                 !m_stato.hostPuoChiedere(host, a.voceTrovata->nome))
            a.errore = QStringLiteral("la voce è fuori dai progetti di chi chiede o di chi approva");
    }
    // Computed before voceTrovata is cleared below, so the old lengths remain visible on an amend
    // that carries an error.
    a.differenze = differenze(modifica, a.voceTrovata);
    a.hostNome = _nomeHost(hostNome, host);
    a.motivo = membri::testo(dati, "motivo");
    // The argument of value_or is evaluated in any case, so the session's id must be a text even
    // when a label is present.
    a.sessione = membri::testoOpzionale(sessione, "etichetta").value_or(membri::testo(sessione, "id"));
    if (a.errore)
        a.voceTrovata.reset();
    m_amend.metti(id, a);
    _emetti(EvAmend{a});
}

// Answers a pending amend, and on approval writes the item first. Failures of the unsealing or of
// the vault become an "errore" answer for the host; other exceptions are held until the amend has
// been settled locally, then raised to the caller.
QCoro::Task<bool> Motore::decidiAmend(QString id, bool approva)
{
    QPointer<Motore> vivo(this);
    const AmendInArrivo* pendente = m_amend.trova(id);
    if (!pendente)
        co_return false;
    // Copied because the entry can leave m_amend during the waits below.
    const AmendInArrivo a = *pendente;
    if (approva && (!a.sigillo || a.errore || !a.voceTrovata))
        throw ErroreProtocollo(a.errore.value_or(QStringLiteral("da qui si può solo rifiutare")));
    std::exception_ptr errore;
    bool esito = false;
    try {
        if (!approva) {
            // The reason is sent only when it concerns the item. Without a seal or an unlocked
            // vault the obstacle belongs to this device, so the host gets a plain "rifiutata".
            const bool comeErrore = a.errore && a.sigillo && m_vault && m_vault->sbloccato();
            const QString come = comeErrore ? QStringLiteral("errore") : QStringLiteral("rifiutata");
            const std::optional<QString> perche = comeErrore ? a.errore : std::nullopt;
            const std::optional<QString> idVault = a.modifica.idVault;
            esito = co_await _rispondiScrittura(QStringLiteral("amend"), a.id, come, a.modifica.nome,
                                                a.modifica.raccolta, idVault, perche);
        } else {
            // The outcome is carried out of the catch blocks in these variables, since C++ does
            // not allow co_await inside a handler.
            QString come = QStringLiteral("salvata");
            std::optional<QString> nota;
            const Voce& voce = *a.voceTrovata;
            try {
                const Json valori = m_protocollo.dissigillaPerDispositivo(*a.sigillo, *m_io);
                // The id inside the seal ties the values to this request; values sealed for
                // another one end as "errore" before the vault is touched.
                if (testoDi(membro(valori, "id")) != a.id)
                    throw ErroreProtocollo(QStringLiteral("sigillo di un altro amend"));
                Campi campi = voce.campi; // what the amend does not name stays
                for (const auto& [nome, valore] : oggettoDi(membro(valori, "campi")).items())
                    campi.metti(qs(nome), testoDi(valore));
                Modifiche modifiche;
                // User name, URI and notes come from the announced request; only the password and
                // the fields come out of the seal.
                modifiche.username = a.modifica.utente;
                // A null password leaves the change unset, so an amend that names none does not
                // blank the item's.
                if (!membro(valori, "password").is_null())
                    modifiche.password = testoDi(valori["password"]);
                modifiche.uri = a.modifica.uri;
                modifiche.note = a.modifica.note;
                modifiche.campi = campi;
                // The client may have been removed or replaced since the amend was taken in.
                if (!m_vault)
                    throw ErroreVault(QStringLiteral("vault bloccato su questo dispositivo"));
                co_await m_vault->aggiornaVoce(voce, modifiche);
            } catch (const ErroreVault& e) {
                come = QStringLiteral("errore");
                nota = e.messaggio();
            } catch (const ErroreProtocollo& e) {
                come = QStringLiteral("errore");
                nota = e.messaggio();
            }
            if (!vivo)
                co_return false;
            if (come == QLatin1String("salvata"))
                co_await aggiornaVault();
            // Reports the first collection of the item itself, whereas a refusal repeats the one
            // the request named.
            const std::optional<QString> raccolta =
                voce.raccolte.isEmpty() ? std::nullopt : std::optional<QString>(voce.raccolte.front());
            const std::optional<QString> idVault = voce.id;
            esito = co_await _rispondiScrittura(QStringLiteral("amend"), a.id, come, voce.nome, raccolta,
                                                idVault, nota);
        }
    } catch (...) {
        errore = std::current_exception();
    }
    if (!vivo)
        co_return false;
    // As for stores: only a refusal that never reached the relay stays to be given again.
    const bool ritenta = !approva && eSenzaRisposta(errore);
    // A refusal that got no reply stays in m_amend. An approval in the same case is settled,
    // because the vault may already hold the new values, and its id in m_amendGestiti makes
    // _nuovoAmend ignore a repeated push.
    if (!ritenta) {
        m_amend.togli(id);
        m_amendGestiti.insert(id);
        _emetti(EvAmendGestito{id});
    }
    _emetti(EvStato{});
    // Raised only after the list and the events are up to date, so the interface does not keep a
    // settled amend.
    if (errore)
        std::rethrow_exception(errore);
    co_return esito;
}

} // namespace serrapasso
