// What the relay pushes on the devices' socket.

#include "membri.h"
#include "motore.h"
#include "scelte_codice.h"

#include <QWebSocket>

namespace serrapasso {

namespace {

// Upper bound on the history after each push; the loader in caricaDaArchivio does not apply it.
constexpr qsizetype storicoMassimo = 500;

} // namespace

// The message is taken by value because the coroutine keeps it across its waits, and the envelopes
// below are references into it. A field of the wrong kind ends the handling of this one message
// with an exception.
QCoro::Task<> Motore::_messaggio(Json messaggio)
{
    const QString tipo = testoDi(membro(messaggio, "tipo"));
    if (tipo == QLatin1String("sfida")) {
        const QString nonce = membri::testo(messaggio, "nonce");
        // The login answer signs the relay's nonce with the key held by m_io and names the public
        // half, so nothing secret goes over the socket. With no socket left the answer is simply
        // dropped.
        const Json accesso{{"tipo", "accesso"},
                           {"pub", u8(m_io->pub())},
                           {"firma", u8(m_protocollo.firmaSfida(*m_io, nonce))}};
        if (m_socket)
            m_socket->sendTextMessage(qs(accesso.dump()));
    } else if (tipo == QLatin1String("benvenuto")) {
        // The engine may be destroyed while the sync waits; the pointer then reads null and no
        // member may be touched.
        QPointer<Motore> vivo(this);
        // Set before the wait, so a state event raised inside the sync already finds the
        // connection up. The event after it goes out even when the ledger brought nothing new,
        // because the connection itself has changed.
        m_collegato = true;
        co_await sincronizzaRegistro();
        if (vivo)
            _emetti(EvStato{});
    } else if (tipo == QLatin1String("registro")) {
        co_await _registroSpinto(std::move(messaggio));
    } else if (tipo == QLatin1String("richiesta")) {
        const Json& busta = membri::oggetto(messaggio, "busta");
        co_await _nuovaRichiesta(busta, membri::testoOpzionale(messaggio, "firma_token"),
                                 membri::intero(messaggio, "scade"),
                                 membri::testoOpzionale(messaggio, "host_nome"));
    } else if (tipo == QLatin1String("store") || tipo == QLatin1String("amend") ||
               tipo == QLatin1String("proposta")) {
        // Stores, amendments and proposals arrive in the same wrapping, so the fields are read
        // once and only the handler differs.
        const Json& busta = membri::oggetto(messaggio, "busta");
        const qint64 scade = membri::intero(messaggio, "scade");
        const std::optional<QString> hostNome = membri::testoOpzionale(messaggio, "host_nome");
        if (tipo == QLatin1String("store"))
            co_await _nuovoStore(busta, scade, hostNome);
        else if (tipo == QLatin1String("amend"))
            co_await _nuovoAmend(busta, scade, hostNome);
        else
            co_await _nuovaProposta(busta, scade, hostNome);
    } else if (tipo == QLatin1String("gestita")) {
        _gestita(messaggio, "richiesta");
    } else if (tipo == QLatin1String("store-gestito")) {
        _gestita(messaggio, "store");
    } else if (tipo == QLatin1String("amend-gestito")) {
        _gestita(messaggio, "amend");
    } else if (tipo == QLatin1String("proposta-gestita")) {
        _gestita(messaggio, "proposta");
        // _gestita has already taken the proposal off the pending list; this puts its id on the
        // stored list, which makes _nuovaProposta ignore a later push of it.
        co_await _decisa(membri::testo(messaggio, "proposta"));
    } else if (tipo == QLatin1String("abbinamento")) {
        _abbinamento(messaggio);
    } else if (tipo == QLatin1String("abbinamento-gestito")) {
        const QString pub = membri::testo(messaggio, "pub");
        // Matched by key and not by pairing id: each pending pairing of this key goes, and so do
        // the marks of those turned down, which frees their ids.
        m_abbinamenti.togliSe([&pub](const auto& voce) { return voce.second.pub == pub; });
        m_abbinamentiScartati.removeIf([&pub](const auto& voce) { return voce.value() == pub; });
        _emetti(EvAbbinamentoGestito{pub});
    } else if (tipo == QLatin1String("storico")) {
        _storico(messaggio);
        Json lista = Json::array();
        for (const Json& v : m_storico)
            lista.push_back(v);
        // The stored list is replaced whole, after _storico has trimmed it, so the archive and the
        // memory hold the same entries.
        co_await _scriviJson(QStringLiteral("storico"), std::move(lista));
    } else if (tipo == QLatin1String("errore")) {
        _emetti(EvErrore{QStringLiteral("postino: ") + membri::testo(messaggio, "errore")});
    }
    // Other types are ignored.
}

// The specific event goes out even for an id that was not waiting here; EvStato follows only when
// something really left a pending list. Settled stores and amendments are also remembered by id.
void Motore::_gestita(const Json& messaggio, const char* chiaveId)
{
    const QString id = membri::testo(messaggio, chiaveId);
    membri::testoOpzionale(messaggio, "esito");
    membri::testoOpzionale(messaggio, "da");
    // Wrapped so that the comparisons below look at the text; two plain char pointers would
    // compare addresses.
    const QByteArray chiave(chiaveId);
    bool pendente = false;
    if (chiave == "richiesta") {
        membri::testoOpzionale(messaggio, "modo");
        pendente = m_richieste.togli(id);
        _emetti(EvGestita{id});
    } else if (chiave == "store") {
        pendente = m_store.togli(id);
        m_storeGestiti.insert(id);
        _emetti(EvStoreGestito{id});
    } else if (chiave == "amend") {
        pendente = m_amend.togli(id);
        m_amendGestiti.insert(id);
        _emetti(EvAmendGestito{id});
    } else {
        pendente = m_proposte.togli(id); // recorded as decided by the caller
        _emetti(EvPropostaGestita{id});
    }
    if (pendente)
        _emetti(EvStato{});
}

// Checks a pushed pairing and offers it to the person with a set of codes to choose from. One that
// fails a check is dropped without an event.
void Motore::_abbinamento(const Json& messaggio)
{
    Abbinamento a;
    a.id = membri::testo(messaggio, "id");
    a.tipoAbbinamento = membri::testo(messaggio, "tipo_abbinamento");
    a.pub = membri::testo(messaggio, "pub");
    a.nome = membri::testo(messaggio, "nome");
    a.codice = membri::testo(messaggio, "codice");
    a.piattaforma = membri::testoOpzionale(messaggio, "piattaforma").value_or(QString());
    a.persona = membri::testoOpzionale(messaggio, "persona");
    // The code is the key's own: a relay cannot pass one key off as another.
    if (a.codice != m_protocollo.codiceAbbinamento(a.pub))
        return;
    // One this person turned down with a wrong code stays out until the
    // relay drops it: asking again is a new pairing, with new decoys.
    if (m_abbinamentiScartati.contains(a.id))
        return;
    // Lets the person on the other device compare the group too; before a genesis key is known the
    // field keeps its initial value.
    if (const std::optional<QString>& genesi = m_stato.chiaveGenesi())
        a.codiceGruppo = m_protocollo.codiceAbbinamento(*genesi);
    // The same pairing pushed again (a reconnection) keeps the codes drawn for it.
    const Abbinamento* gia = m_abbinamenti.trova(a.id);
    // The id alone is not enough: if it comes back with another key, the old choices belong to
    // another code and new ones are drawn. The old entry is read before metti writes under the
    // same id.
    a.scelte = gia && gia->pub == a.pub ? gia->scelte : scelteDiCodice(a.codice);
    m_abbinamenti.metti(a.id, a);
    _emetti(EvAbbinamento{a});
}

void Motore::_storico(const Json& messaggio)
{
    for (const Json& voce : membri::lista(messaggio, "voci"))
        m_storico.append(voce);
    // Trims from the front, where the entries that were added first stand: 480 held and 50 pushed
    // make 530, so 30 are erased and 500 stay.
    if (m_storico.size() > storicoMassimo)
        m_storico.erase(m_storico.begin(), m_storico.begin() + (m_storico.size() - storicoMassimo));
    _emetti(EvStorico{});
}

} // namespace serrapasso
