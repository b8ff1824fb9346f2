#pragma once

#include "abbinamenti.h"
#include "archivio_postino.h"
#include "buste_in_attesa.h"
#include "depositi.h"
#include "guardia_intestazioni.h"
#include "indice_destinatari.h"
#include "limite_frequenza.h"
#include "opzioni_postino.h"
#include "registro_postino.h"
#include "sportello_dispositivi.h"
#include "storico.h"
#include "tra_processi.h"

#include <QObject>
#include <QTimer>

namespace serrapasso {

// The relay's work, apart from HTTP: the ledger, pairings, what hosts send
// and devices answer, deposits and history, each kept by its own part and
// tied together here. Every call either succeeds with the JSON to answer or
// raises ErroreHttp with the status and the sentence for "errore".
class Postino : public QObject
{
    Q_OBJECT

public:
    Postino(ArchivioPostino& archivio, OpzioniPostino opzioni, Protocollo protocollo,
            QObject* genitore = nullptr);

    ~Postino() override;

    SportelloDispositivi& sportello() { return m_sportello; }
    const OpzioniPostino& opzioni() const { return m_opzioni; }
    const Stato& stato() const { return m_registro.stato(); }
    const Protocollo& protocollo() const { return m_registro.protocollo(); }
    // Runs f, whose writes to a SQLite store share one transaction: calls
    // decided together cost one commit. On a shared database every write
    // stands alone, as other processes must see it at once. What f pushes to
    // devices and the long polls it ends leave only once the store holds it.
    // Raises when the store did not take the writes: the relay then stops
    // (fermo()), as its memory no longer matches the store.
    void inUnaScrittura(const std::function<void()>& f);
    // Decides nothing more: a commit failed. Every way in checks it.
    bool fermo() const noexcept { return m_fermo; }

    // GET /v1/gruppo
    Json gruppo();
    // For a load balancer's health check: the store answers. Raises ErroreHttp 503 when it does not.
    Json salute();
    // GET /v1/registro?da=, for a device or a host of the group.
    Json leggiRegistro(const QString& intestazione, const QString& percorso, qint64 da);
    // POST /v1/registro
    Json scriviRegistro(const Json& busta);

    // POST /v1/abbinamenti and GET /v1/abbinamenti/<id>; `chi` is the caller's address.
    Json chiediAbbinamento(const Json& corpo, const QString& chi);
    Json statoAbbinamento(const QString& id, const QString& chi);

    // POST /v1/host/richieste: a host's request, store, amend or proposal.
    Json invia(const Json& corpo);
    // GET /v1/host/richieste/<id>: only the host that sent it may read it.
    const Pendente& pendenteDelHost(const QString& id, const QString& intestazione, const QString& percorso);
    static Json statoPendente(const Pendente& pendente);
    const Pendente* pendente(const QString& id) { return m_pendenti.trova(id); }

    // A device's answer to a pending envelope. `idDelPercorso`: the id the
    // path names, which the envelope must carry too.
    Json rispondi(const QString& tipoBusta, const Json& corpo, const std::optional<QString>& idDelPercorso);
    // POST /v1/depositi
    Json deposita(const Json& corpo);

Q_SIGNALS:
    // A pending envelope got its answer or expired: hosts waiting for it can be told.
    void concluso(const QString& id);
    // A commit failed: the process should end, so that a new start reads the store again.
    void fermato();

private:
    Json apriBusta(const Json& busta, const QString& tipo) const;
    QString nomeDispositivo(const QString& pub) const;
    QString nomeHost(const QString& pub) const;
    QStringList dispositiviChe(const std::function<bool(const QString&)>& condizione) const;
    qint64 adesso() const { return m_registro.protocollo().adesso(); }

    // On a shared database: folds what other processes appended to the ledger
    // and tells this process's devices. Called before every decision.
    void sincronizza();
    void dagliAltri(TraProcessi::Cosa cosa, const QString& valore);
    void annuncia(TraProcessi::Cosa cosa, const QString& valore);
    // `nostro`: appended by this process, which records the history event.
    void dopoIlRegistro(const Json& record, bool nostro);
    void entrato(const QString& pub);
    void controllaScadenze();
    void scadenze();
    // Q_EMIT concluso, after the current write when there is one.
    void concludi(const QString& id);
    void ferma();
    Json messaggioPendente(const Pendente& pendente) const;
    Json messaggioGestito(const Pendente& pendente, const Json& dati, const QString& da) const;
    void storicoDelPendente(const Pendente& pendente, const QStringList& chi);
    void storicoDellEsito(const Pendente& pendente, const Json& dati, const QString& da,
                          const QStringList& chi);
    Depositi::Esito depositaSulRegistro(const Json& busta, const Json& dati);
    std::optional<Json> dalDeposito(const Pendente& pendente, const QString& sessionePub);
    // Who may receive a pending envelope, remembered for the current second
    // and ledger: routing is asked several times per request.
    const QStringList& destinatariDi(const Pendente& pendente);

    ArchivioPostino& m_archivio;
    OpzioniPostino m_opzioni;
    RegistroPostino m_registro;
    Pendenti m_pendenti;
    Abbinamenti m_abbinamenti;
    Depositi m_depositi;
    SportelloDispositivi m_sportello;
    Storico m_storico;
    GuardiaIntestazioni m_guardia;
    LimiteFrequenza m_limiteAbbinamenti;
    LimiteFrequenza m_limiteAbbinamentiTotali;
    LimiteFrequenza m_limiteStati;
    std::unique_ptr<TraProcessi> m_altri; // only on a shared database
    QTimer m_scadenze;
    QHash<QString, QStringList> m_destinatari;
    std::optional<IndiceDestinatari> m_indice; // for this second and this ledger
    qint64 m_secondoDestinatari = 0;
    std::optional<QStringList> m_conclusiTrattenuti; // during inUnaScrittura
    bool m_fermo = false;
};

} // namespace serrapasso
