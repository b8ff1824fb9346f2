#pragma once

#include "core/aggiornamenti/aggiornamenti.h"
#include "core/comune/accesso_prove.h"
#include "core/motore/evento.h"
#include "core/proto/protocollo.h"
#include "core/stato/scelta.h"
#include "gruppo_app.h"
#include "piattaforma/installazione_aggiornamento.h"
#include "piattaforma/verifica_utente.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <vector>

namespace serrapasso {

// The application's one state object: it opens the archive and every group,
// starts their engines, republishes their events on one channel, holds the
// settings and the status text, and runs the operations the screens and
// notifications start. Observers re-read its getters on cambiato().
class AppStato : public QObject
{
    Q_OBJECT

public:
    struct Opzioni
    {
        // The archive folder and secure-store namespace; empty: the per-user ones.
        QString cartella;
        QString servizioSegreti = QStringLiteral("serrapasso");
        VerificaUtente* verifica = nullptr;                  // none: verification unavailable
        ConfermaEsplicita* confermaEsplicita = nullptr;      // none: an unverifiable confirmation is refused
        AvvioAutomatico* avvioAutomatico = nullptr;          // none: start at login is not offered
        InstallazioneAggiornamento* installazione = nullptr; // none: updates are installed by hand
        QString cartellaScaricamenti;                        // empty: the per-user cache's
        std::shared_ptr<const Orologio> orologio = Orologio::diSistema();
    };

    explicit AppStato(Opzioni opzioni, QObject* genitore = nullptr);
    ~AppStato() override;

    QCoro::Task<> avvia();

    // Getters (about the active group unless said otherwise).
    bool avviato() const { return m_avviato; }
    const std::optional<QString>& errore() const { return m_errore; }
    void cancellaErrore();
    // A screen's own status text (a check of its inputs, say).
    void impostaErrore(QString testo);
    const Json& config() const;
    const std::vector<std::unique_ptr<GruppoApp>>& gruppi() const { return m_gruppi; }
    int indiceAttivo() const;
    GruppoApp* attivo() const;
    Fase fase() const;
    bool improntaApprovazioni() const;
    bool confermaSempre() const;
    bool avvioAutomatico() const;
    // Whether this platform offers start at login, and has a way to verify the
    // user now (as last found: at start, by controllaVerifica, by each check).
    bool avvioAutomaticoOfferto() const { return m_opzioni.avvioAutomatico != nullptr; }
    bool verificaDisponibile() const { return m_opzioni.verifica != nullptr && m_verificaPresente; }
    std::optional<QString> lingua() const;
    Motore* motore() const;
    QString postino() const;
    QString nome() const;
    QString nomeGruppo() const;
    std::optional<QString> serverVault() const;
    QString emailVault() const;
    std::optional<QString> collega() const;
    std::optional<QString> miaEmail() const;
    bool sonoTitolare() const;
    bool vaultSbloccato() const;
    std::optional<QString> codiceIngresso() const;
    const Protocollo& protocollo() const { return m_protocollo; }
    // The application's archive once started (the first group's keys unprefixed), else null.
    const ArchivioApp* archivio() const { return m_archivio.get(); }

    // Lookups.
    GruppoApp* gruppoDi(const EventoCondiviso& evento) const;
    GruppoApp* gruppoDiRichiesta(const QString& id) const;
    GruppoApp* gruppoDiStore(const QString& id) const;
    GruppoApp* gruppoDiAmend(const QString& id) const;
    GruppoApp* gruppoDiProposta(const QString& id) const;
    GruppoApp* gruppoDiAbbinamento(const QString& id) const;

    // Active group.
    QCoro::Task<> scegliGruppo(int indice);
    void rendiAttivo(GruppoApp* gruppo);

    // Settings and confirmation.
    QCoro::Task<> impostaAvvioAutomatico(bool valore);
    QCoro::Task<> impostaImprontaApprovazioni(bool valore);
    // Turning it on without a facility to verify the person is refused with a status text.
    QCoro::Task<> impostaConfermaSempre(bool valore);
    // Looks again, asking nobody, whether the facility could verify the person; observers told of a change.
    QCoro::Task<> controllaVerifica();
    QCoro::Task<> preparaAvvioAutomatico();

    // Engine operations: a failure ends in the status text, never at the caller.
    using Operazione = std::function<QCoro::Task<>(Motore&)>;
    QCoro::Task<> esegui(Operazione operazione, GruppoApp* gruppo = nullptr);
    // The person picked `codice` among the pending pairing's three. The new
    // key's own confirms it (after the user's verification when it is always
    // asked) through esegui; a decoy drops it from this device and says so in
    // the status text; a code never offered does nothing. True when confirmed.
    QCoro::Task<bool> confermaAbbinamento(QString id, QString codice);
    // A change of the group's ledger: the user's verification when it is
    // always asked, then esegui on `gruppo` (else the active group when it
    // starts). True when it was published.
    QCoro::Task<bool> cambiaGruppo(QString motivo, Operazione operazione, GruppoApp* gruppo = nullptr);

    // Decisions: a failure ends in the status text; false when nothing was answered.
    QCoro::Task<bool> decidi(QString id, Scelta scelta);
    // One decision for requests listed together (a burst): each id still
    // pending here that admits `scelta` gets its own signed answer through
    // decidi's path, after one verification for all when one is asked; the
    // others are left as they are. The ids answered.
    QCoro::Task<QStringList> decidiTutte(QStringList ids, Scelta scelta);
    QCoro::Task<bool> decidiStore(QString id, bool approva, std::optional<int> minuti = std::nullopt);
    QCoro::Task<bool> decidiAmend(QString id, bool approva);
    QCoro::Task<bool> decidiProposta(QString id, bool approva);

    // The operations below act on the group given, else on the group active
    // when they start, never on one that becomes active while they wait; a
    // group dropped meanwhile ends them without a trace.

    // A group's vault session. Unlocking and the e-mail code raise their
    // failures (the unlock dialog shows them); locking never fails.
    QCoro::Task<> sbloccaVault(QString email, QString masterPassword, std::optional<QString> codice,
                               int provider, std::optional<QString> server, GruppoApp* gruppo = nullptr);
    QCoro::Task<> mandaCodiceMail(QString email, QString masterPassword, std::optional<QString> server,
                                  GruppoApp* gruppo = nullptr);
    QCoro::Task<> bloccaVault(GruppoApp* gruppo = nullptr);

    // A write to a group's vault from the keys section (create, update,
    // trash): whatever its outcome the vault is synced again and observers
    // told; its failure is raised to the caller. Name the function before
    // awaiting (GCC 12, see DEVELOPERS.md).
    using ScritturaVault = std::function<QCoro::Task<>(Vault&)>;
    QCoro::Task<> scriviNelVault(ScritturaVault scrittura, GruppoApp* gruppo = nullptr);

    // Set-up of a group. `impostaPostino` raises on a group already set up;
    // otherwise failures end in the status text.
    QCoro::Task<InfoGruppo> leggiGruppo(QString indirizzo);
    QCoro::Task<> impostaPostino(InfoGruppo info, GruppoApp* gruppo = nullptr);
    QCoro::Task<> impostaNome(QString nome, GruppoApp* gruppo = nullptr);
    QCoro::Task<> creaGruppo(QString email, QString nomeGruppo, QString nomePersona,
                             GruppoApp* gruppo = nullptr);
    QCoro::Task<> unisciti(std::optional<QString> persona = std::nullopt, GruppoApp* gruppo = nullptr);
    void annullaIngresso(GruppoApp* gruppo = nullptr);
    QCoro::Task<> aggiungiGruppo();
    QCoro::Task<> annullaNuovoGruppo();

    // Updates. The release key: the setting "chiave_rilasci", else the one
    // built in; empty turns the checks off.
    QString chiaveRilasci() const;
    // The last successful check, none before one; the last failure's text.
    const std::optional<Controllo>& controllo() const { return m_controllo; }
    const std::optional<QString>& erroreAggiornamento() const { return m_erroreAggiornamento; }
    // Starts the schedule: a first check soon after start-up, then one at
    // each interval; nothing without a release key.
    void avviaControlloAggiornamenti();
    // One check. Unless `adesso` (a person asked), skipped within a day of
    // the last success; other failures than the manifest's are reported only
    // when asked.
    QCoro::Task<> controllaAggiornamenti(bool adesso = false);
    std::chrono::milliseconds primoControlloAggiornamenti{std::chrono::seconds(20)};
    // Whether this installation replaces itself; an installation running, and its download (0 to 1).
    bool puoInstallare() const;
    bool installando() const { return m_installando; }
    const std::optional<double>& progresso() const { return m_progresso; }
    // Downloads the newer release the last check found, checks it and
    // installs it; on success the process ends soon after. A second call while
    // one runs does nothing. Raises ErroreAggiornamento: "non c'è niente da
    // installare", the code "permesso-installazione" when this installation
    // does not replace itself, or the download's or the installation's
    // failure (also kept as erroreAggiornamento).
    QCoro::Task<> installaAggiornamento();
    std::chrono::milliseconds intervalloAggiornamenti{std::chrono::hours(6)};

    // The wait between two checks while waiting to be admitted, and how many.
    std::chrono::milliseconds intervalloIngresso{3000};
    int controlliIngresso = 200;

Q_SIGNALS:
    void cambiato();
    void evento(serrapasso::EventoCondiviso evento);

private:
    friend struct AccessoProve<AppStato>;

    // User verification: the platform's answer. When no facility answers, an
    // obbligatoria one is refused and any other asks the person's explicit
    // "Conferma" (ConfermaEsplicita): it never passes unasked.
    QCoro::Task<bool> _impronta(QString motivo, bool obbligatoria = false);
    // What a probe or a check found of the facility; observers told of a change.
    void _vistaVerifica(bool presente);
    // Verification only when the "confirm always" setting asks for it.
    QCoro::Task<bool> _confermaUtente(QString motivo);

    // The steps of the flows.
    QCoro::Task<GruppoApp*> _apriGruppo(QString id, Json config);
    std::unique_ptr<Motore> _creaMotore(GruppoApp& gruppo);
    QCoro::Task<> _avviaMotore(GruppoApp* gruppo);
    QCoro::Task<> _salvaConfig();
    QCoro::Task<> _salvaGruppo(GruppoApp* gruppo);
    std::unique_ptr<Vault> _nuovoVault(GruppoApp& gruppo);
    void _sostituisciVault(GruppoApp& gruppo);
    QCoro::Task<> _ripristinaVault(GruppoApp* gruppo);
    QCoro::Task<> _fissaServerVault(GruppoApp* gruppo, std::optional<QString> server);
    QCoro::Task<> _completaNomeGruppo(GruppoApp* gruppo);
    QString _nomeDispositivo(const GruppoApp& gruppo) const;
    QString _nomePredefinito(const GruppoApp* gruppo) const;

    void _notifica() { Q_EMIT cambiato(); }
    // The group an operation acts on; none (no group could be opened) sets the status text.
    GruppoApp* _gruppoOperazione(GruppoApp* gruppo);
    // Starts a flow nobody awaits; what it throws ends in the status text.
    void _inSottofondo(QCoro::Task<> compito, QString prefisso);
    void _inoltra(GruppoApp* gruppo, const EventoCondiviso& evento);
    GruppoApp* _gruppoCon(const std::function<bool(const Motore&)>& contiene) const;
    // The engine holding a pending item, else the active group's; none sets the status text.
    Motore* _motorePer(GruppoApp* gruppo, const QString& prefisso);
    // Runs an engine decision: false sets the "already decided" text, an error the prefixed one.
    using Decisione = std::function<QCoro::Task<bool>()>;
    // The user's verification a choice asks for (always for approvals when
    // "impronta_approvazioni" is on, for "-sempre" ones when "conferma_sempre" is).
    QCoro::Task<bool> _verificaScelta(QString oggetto, Scelta scelta);
    QCoro::Task<bool> _decidiCon(Decisione decisione, QString prefisso, QString giaDeciso);

    qint64 _interoDaConfig(const char* nome) const;

    Opzioni m_opzioni;
    Protocollo m_protocollo;
    std::optional<Controllo> m_controllo;
    std::optional<QString> m_erroreAggiornamento;
    QString m_baseControllo; // the relay the last successful check read
    bool m_installando = false;
    std::optional<double> m_progresso;
    void _avanzamento(qint64 ricevuti, qint64 totali);
    QTimer m_timerAggiornamenti;
    QTimer m_primoControllo;
    std::unique_ptr<ArchivioApp> m_archivio;
    bool m_avviato = false;
    bool m_verificaPresente = true; // until a probe or a check finds otherwise
    std::optional<QString> m_errore;
    Json m_config = Json::object();
    std::vector<std::unique_ptr<GruppoApp>> m_gruppi;
    int m_indiceAttivo = 0;
    QNetworkAccessManager m_rete;
    // Which group raised an event; does not keep events alive.
    mutable std::map<std::weak_ptr<const Evento>, GruppoApp*, std::owner_less<>> m_gruppoDiEvento;
};

} // namespace serrapasso
