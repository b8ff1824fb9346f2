// The local copy of the ledger and the lists that survive a restart.

#include "core/proto/errore_protocollo.h"
#include "core/stato/impronta.h"
#include "motore.h"

namespace serrapasso {

namespace {

// A stored list or object; a value that does not parse is an error, not a blank.
QCoro::Task<std::optional<Json>> leggiJson(const Archivio* archivio, QString chiave)
{
    const std::optional<QString> testo = co_await archivio->leggi(std::move(chiave));
    // A key with no value is not an error: the callers take it as nothing to load.
    if (!testo)
        co_return std::nullopt;
    co_return Json::parse(testo->toStdString());
}

} // namespace

// The one way a record enters the local ledger. It returns false for a record already held, and
// throws when the number is missing or the state refuses the entry.
bool Motore::_applica(const Json& record)
{
    const auto seq = interoDi(membro(record, "seq"));
    if (!seq)
        throw ErroreProtocollo(QStringLiteral("voce del registro senza \"seq\" intero"));
    // Numbers must rise, so overlapping pages and pushes do no harm: with 7 as the last, 6 and 7
    // are skipped and 9 is taken. The gap at 8 is not noticed here; it shows when _improntaTorna
    // compares the list of numbers.
    if (!m_registro.isEmpty() && *interoDi(m_registro.back()["seq"]) >= *seq)
        return false;
    // The state goes first: if it throws, the refused record is not in m_registro and will not be
    // written to the archive.
    m_stato.applica(membro(record, "busta"));
    m_registro.append(record);
    return true;
}

// Compares the relay's fingerprint with one made from the sequence numbers held here, not from the
// contents of the records. No fingerprint counts as a match; one that is not text does not.
bool Motore::_improntaTorna(const Json& impronta, std::optional<qint64> fino) const
{
    if (impronta.is_null())
        return true;
    QList<qint64> seqs;
    seqs.reserve(m_registro.size());
    for (const Json& r : m_registro) {
        const qint64 seq = *interoDi(r["seq"]);
        // Stopping at the first larger number works because _applica keeps the list ascending:
        // with 1, 2, 3, 5 held and a limit of 3, the fingerprint covers 1, 2, 3.
        if (fino && seq > *fino)
            break;
        seqs.append(seq);
    }
    return impronta.is_string() && qs(impronta.get<std::string>()) == improntaVista(seqs);
}

// The old records were folded under another genesis key, so the state starts anew and the list
// goes with it. Nothing is written to the archive here.
void Motore::_adottaGenesi(const QString& genesi)
{
    m_genesi = genesi;
    m_stato = Stato(m_protocollo, m_genesi);
    m_registro.clear();
}

// Reads pages until the relay has no more, then compares fingerprints. A mismatch starts one more
// run from an empty ledger, and a mismatch in that run is an error, so the recursion is one level
// deep at most.
QCoro::Task<> Motore::sincronizzaRegistro(bool daCapo)
{
    QPointer<Motore> vivo(this);
    if (daCapo) {
        // The list and the state must be emptied together, since the state is the fold of exactly
        // these records.
        m_registro.clear();
        m_stato = Stato(m_protocollo, m_genesi);
    }
    // A run from scratch counts as a change even if no record comes back; otherwise the archive
    // would keep the copy just discarded.
    bool cambiato = daCapo;
    Json risposta;
    for (;;) {
        // Worked out again for each page, so the next request starts from the last record
        // accepted: after number 120 it asks with da=120. An empty ledger asks from 0.
        const qint64 da = m_registro.isEmpty() ? 0 : *interoDi(m_registro.back()["seq"]);
        risposta = co_await _get(QStringLiteral("/v1/registro?da=%1").arg(da));
        if (!vivo)
            co_return;
        const Json& voci = membro(risposta, "voci");
        if (!voci.is_null() && !voci.is_array())
            throw ErroreProtocollo(QStringLiteral("pagina del registro malformata"));
        bool applicato = false;
        std::exception_ptr rifiuto;
        try {
            std::size_t n = 0;
            for (auto it = voci.begin(); it != voci.end(); ++it, ++n) {
                // The check ahead runs in batches: if preverificabili were 4, it would be called
                // before entries 0, 4, 8 and so on, each time with the rest of the page. A null
                // page has no entries, so the loop does not run.
                if (n % Protocollo::preverificabili == 0)
                    m_stato.preverificaVoci(it, voci.end());
                // _applica has to stand on the left: after the first success, the short circuit of
                // || would otherwise skip the remaining records.
                applicato = _applica(*it) || applicato;
            }
        } catch (...) {
            // Held until after the handler, because saving the good records needs a co_await and a
            // handler cannot contain one.
            rifiuto = std::current_exception();
        }
        if (rifiuto) {
            // The records before the refused one stand; keep them.
            if (applicato || cambiato)
                co_await _scriviRegistro();
            std::rethrow_exception(rifiuto);
        }
        cambiato = cambiato || applicato;
        // Only a literal true asks for another page; a missing field or any other value ends the
        // reading.
        if (membro(risposta, "altre") != true)
            break;
        // Every page must move forward, or a relay could keep us reading for ever.
        if (voci.is_null() || voci.empty())
            throw ErroreProtocollo(
                QStringLiteral("il postino dice che il registro continua ma non manda voci"));
    }
    // Only the last page's fingerprint is used, and it is compared with the whole ledger held
    // here.
    if (_improntaTorna(membro(risposta, "impronta"))) {
        if (cambiato) {
            co_await _scriviRegistro();
            if (vivo)
                _emetti(EvStato{});
        }
        co_return;
    }
    if (daCapo)
        throw ErroreProtocollo(QStringLiteral("la vista del registro non torna con il postino"));
    co_await sincronizzaRegistro(true);
}

// Applies the records the relay pushes without being asked. When the fingerprint does not match,
// it reads the whole ledger again instead of looking for the difference.
QCoro::Task<> Motore::_registroSpinto(Json messaggio)
{
    QPointer<Motore> vivo(this);
    const Json& voci = membro(messaggio, "voci");
    if (!voci.is_array())
        throw ErroreProtocollo(QStringLiteral("messaggio \"registro\" senza \"voci\""));
    bool cambiato = false;
    std::optional<qint64> fino;
    for (const Json& record : voci) {
        cambiato = _applica(record) || cambiato;
        // Follows skipped records as well, so a push of old entries is still compared up to its
        // own end. An empty push leaves it unset, and the whole ledger is compared.
        fino = interoDi(membro(record, "seq"));
    }
    // A push's fingerprint covers the ledger up to its own last record; a
    // device already further ahead compares that much of its own view.
    if (!_improntaTorna(membro(messaggio, "impronta"), fino)) {
        co_await sincronizzaRegistro(true);
    } else if (cambiato) {
        // Only this branch has to save: the full sync above writes the ledger itself.
        co_await _scriviRegistro();
    }
    if (vivo)
        _emetti(EvStato{});
}

// The new entry is not applied directly. It comes back through the sync as a relay record with its
// sequence number, in order with whatever others published meanwhile.
QCoro::Task<> Motore::_pubblica(QString tipo, Json dati)
{
    Json busta = m_protocollo.busta(tipo, dati, *m_io);
    co_await _post(QStringLiteral("/v1/registro"), std::move(busta));
    co_await sincronizzaRegistro();
}

QCoro::Task<> Motore::_scriviJson(QString chiave, Json valore)
{
    co_await m_archivio->scrivi(std::move(chiave), qs(valore.dump()));
}

QCoro::Task<> Motore::_scriviRegistro()
{
    // The list is copied before the wait, so records that arrive during the write do not alter
    // what is being written.
    Json lista = Json::array();
    for (const Json& r : m_registro)
        lista.push_back(r);
    co_await _scriviJson(QStringLiteral("registro"), std::move(lista));
}

QCoro::Task<> Motore::_scriviVociSpiegate()
{
    co_await _scriviJson(QStringLiteral("voci_spiegate"), listaDi(m_vociSpiegate.values()));
}

// Meant to run once on a fresh engine: the lists are appended to, so a second call would double
// the history. A stored value of an unexpected shape is passed over, while one that does not parse
// throws.
QCoro::Task<> Motore::caricaDaArchivio()
{
    QPointer<Motore> vivo(this);
    const Archivio* a = m_archivio;
    const std::optional<Json> registro = co_await leggiJson(a, QStringLiteral("registro"));
    if (!vivo)
        co_return;
    if (registro && registro->is_array()) {
        try {
            std::size_t n = 0;
            for (auto it = registro->begin(); it != registro->end(); ++it, ++n) {
                if (n % Protocollo::preverificabili == 0)
                    m_stato.preverificaVoci(it, registro->end());
                _applica(*it);
            }
        } catch (const ErroreProtocollo&) {
            // A copy that no longer folds is dropped; the relay has the ledger.
            m_registro.clear();
            // With the list empty again, the next sync asks from 0 and fetches everything.
            m_stato = Stato(m_protocollo, m_genesi);
        }
    }
    const std::optional<Json> storico = co_await leggiJson(a, QStringLiteral("storico"));
    if (storico && storico->is_array())
        for (const Json& voce : *storico)
            m_storico.append(voce);
    const std::optional<Json> revisioni = co_await leggiJson(a, QStringLiteral("revisioni_depositate"));
    // Stored as an object from permission id to revision, the form written by
    // _scriviRevisioniDepositate.
    if (revisioni && revisioni->is_object())
        for (const auto& [permesso, revisione] : revisioni->items())
            m_revisioniDepositate.insert(qs(permesso), testoDi(revisione));
    const std::optional<Json> decise = co_await leggiJson(a, QStringLiteral("proposte_decise"));
    if (decise && decise->is_array())
        for (const Json& id : *decise)
            m_proposteDecise.append(testoDi(id));
    const std::optional<Json> spiegate = co_await leggiJson(a, QStringLiteral("voci_spiegate"));
    if (spiegate && spiegate->is_array())
        for (const Json& nome : *spiegate)
            m_vociSpiegate.insert(testoDi(nome));
}

} // namespace serrapasso
