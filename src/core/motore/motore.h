#pragma once

#include "canale_postino.h"
#include "core/comune/accesso_prove.h"
#include "core/comune/archivio.h"
#include "core/comune/sveglie.h"
#include "core/stato/scelta.h"
#include "core/stato/stato.h"
#include "core/vault/vault.h"
#include "evento.h"
#include "pendenti.h"

#include <functional>
#include <optional>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

class QRandomGenerator;
class QWebSocket;

namespace serrapasso {

// One group's engine: keeps the ledger in step with the group's relay over a
// socket that is reopened forever with back-off, checks what the relay pushes
// against the ledger and the vault, answers requests (by itself under a
// standing permission, else when a person decides) and publishes the group's
// changes. Everything runs on the event loop; handlers interleave only where
// they wait, and each ledger record is applied in one piece.
class Motore : public QObject
{
    Q_OBJECT

public:
    // Seconds between two pings, and the refresh of the vault and deposits.
    static constexpr int secondiPing = 20;
    static constexpr int secondiAggiornaVault = 300;
    static constexpr int attesaMassima = 60;

    Motore(const Archivio* archivio, std::optional<QString> genesi, const Firmatario* io,
           QString nomeDispositivo, QString postino, Protocollo protocollo, Vault* vault,
           QObject* genitore = nullptr);
    ~Motore() override;

    // Loads what the archive holds, then leaves the connection loop and the
    // vault refresh running; returns once the stored state is loaded.
    QCoro::Task<> avvia();

    // What this device reports as its platform when founding or joining.
    static QString piattaforma();

    // Read-only views.
    bool collegato() const { return m_collegato; }
    const Stato& stato() const { return m_stato; }
    const std::optional<QString>& genesi() const { return m_genesi; }
    const QList<Json>& registro() const { return m_registro; }
    const MappaOrdinata<QString, RichiestaInArrivo>& richieste() const { return m_richieste; }
    const MappaOrdinata<QString, Abbinamento>& abbinamenti() const { return m_abbinamenti; }
    const MappaOrdinata<QString, StoreInArrivo>& store() const { return m_store; }
    const MappaOrdinata<QString, AmendInArrivo>& amend() const { return m_amend; }
    const MappaOrdinata<QString, Proposta>& proposte() const { return m_proposte; }
    const QList<Json>& storico() const { return m_storico; }
    const QSet<QString>& vociSpiegate() const { return m_vociSpiegate; }
    const QHash<QString, QString>& revisioniDepositate() const { return m_revisioniDepositate; }
    const QStringList& proposteDecise() const { return m_proposteDecise; }
    const Firmatario& io() const { return *m_io; }
    const QString& nomeDispositivo() const { return m_nome; }
    const CanalePostino& canale() const { return m_canale; }
    Vault* vault() const { return m_vault; }
    // The group's vault client is replaced when its settings change.
    void impostaVault(Vault* vault) { m_vault = vault; }

    std::optional<QString> miaEmail() const;
    bool sonoTitolare() const;
    bool nelGruppo() const;

    // The ledger.
    QCoro::Task<> sincronizzaRegistro(bool daCapo = false);
    QCoro::Task<> caricaDaArchivio();

    // Decisions of this device. True when the answer reached the relay;
    // false when the item is no longer pending or another device answered
    // first; other failures raise, and one that got no HTTP reply at all
    // leaves the item pending to be decided again.
    QCoro::Task<bool> decidi(QString id, Scelta scelta);
    QCoro::Task<bool> decidiStore(QString id, bool approva, std::optional<int> minuti);
    QCoro::Task<bool> decidiAmend(QString id, bool approva);
    QCoro::Task<bool> decidiProposta(QString id, bool approva);

    // The vault as this engine serves it.
    QCoro::Task<> aggiornaVault();

    // Group administration.
    QCoro::Task<> creaGruppo(QString nomeGruppo, QString email, QString nomePersona);
    struct Ingresso
    {
        QString id;
        QString codice;
    };
    QCoro::Task<Ingresso> chiediIngresso(std::optional<QString> email);
    // True once admitted, with the group's genesis adopted; raises when it is
    // not `genesiAttesa`, the one the person was shown, before adopting it.
    QCoro::Task<bool> attendiIngresso(QString id, std::optional<QString> genesiAttesa);
    QCoro::Task<> approvaAbbinamento(Abbinamento abbinamento);
    bool puoConfermare(const Abbinamento& abbinamento) const;
    // A wrong code was picked: the pairing leaves this device's list (and its
    // notification goes with EvAbbinamentoGestito); the relay keeps it for others.
    void scartaAbbinamento(const QString& id);
    QCoro::Task<> creaProgetto(QString nome, std::optional<QString> raccolta);
    QCoro::Task<> togliProgetto(QString nome);
    // A person without a name (none) is written without "nome".
    QCoro::Task<> salvaPersona(QStringList ambiti, QString email, std::optional<QString> nome, QString ruolo,
                               std::optional<qint64> scade);
    QCoro::Task<> togliPersona(QString email);
    QCoro::Task<> rimuoviDispositivo(QString pub);
    QCoro::Task<> rimuoviHost(QString pub);
    QCoro::Task<> revoca(QString id);
    QCoro::Task<> impostaLimite(QString voce, QString massimo);

Q_SIGNALS:
    void evento(serrapasso::EventoCondiviso evento);

private:
    friend struct AccessoProve<Motore>;

    // Relay calls (see CanalePostino).
    QCoro::Task<Json> _get(QString percorso, bool auth = true)
    {
        return m_canale.get(std::move(percorso), auth);
    }
    QCoro::Task<Json> _post(QString percorso, Json corpo)
    {
        return m_canale.post(std::move(percorso), std::move(corpo));
    }

    // The ledger.
    bool _applica(const Json& record);
    QCoro::Task<> _pubblica(QString tipo, Json dati);

    // Pushed messages.
    QCoro::Task<> _messaggio(Json messaggio);
    void _emetti(Evento evento);

    // Access requests.
    QCoro::Task<> _nuovaRichiesta(Json busta, std::optional<QString> firmaToken, qint64 scade,
                                  std::optional<QString> hostNome);
    QCoro::Task<> _rispondi(RichiestaInArrivo richiesta, Scelta scelta,
                            std::optional<QString> nota = std::nullopt);
    QCoro::Task<> _deposita(QString permesso, Voce voce, QString bustaPub, QStringList campi);
    // In place of the deposit of a permission whose item this device saw and
    // no longer finds (renamed or deleted): a seal that says so, so that the
    // relay stops serving the old values and tessel asks a person again.
    QCoro::Task<> _depositaMancante(QString permesso, QString voce, QString bustaPub);
    QCoro::Task<> _scriviRevisioniDepositate();
    // What revisioni_depositate holds for a permission whose item went.
    static inline const QString revisioneMancante = QStringLiteral("-");
    Campi _valori(const Voce& voce, const QStringList& campi) const;

    // Store requests.
    QCoro::Task<> _nuovoStore(Json busta, qint64 scade, std::optional<QString> hostNome);
    QCoro::Task<bool> _salvaStore(StoreInArrivo store);
    QCoro::Task<bool> _rispondiScrittura(QString tipo, QString id, QString esito, QString voce,
                                         std::optional<QString> raccolta, std::optional<QString> idVault,
                                         std::optional<QString> nota);

    // Amend requests.
    QCoro::Task<> _nuovoAmend(Json busta, qint64 scade, std::optional<QString> hostNome);

    // Proposals.
    QCoro::Task<> _nuovaProposta(Json busta, qint64 scade, std::optional<QString> hostNome);
    std::optional<QString> _notaRaccolte(const Proposta& proposta) const;
    QCoro::Task<> _decisa(QString id);

    Voce _catalogo(const QString& nome, const QString& host) const;

    QCoro::Task<> _cicloCollegamento();
    QCoro::Task<> _collegati();
    // Each frame gets its own handler; a failing one reports and the socket stays open.
    QCoro::Task<> _frame(QString testo);
    QCoro::Task<> _registroSpinto(Json messaggio);
    // Whether the fingerprint is that of our records (up to `fino`, when given).
    bool _improntaTorna(const Json& impronta, std::optional<qint64> fino = std::nullopt) const;
    void _adottaGenesi(const QString& genesi);
    QCoro::Task<> _scriviRegistro();
    QCoro::Task<> _scriviJson(QString chiave, Json valore);
    QCoro::Task<> _scriviVociSpiegate();
    void _gestita(const Json& messaggio, const char* chiaveId);
    void _abbinamento(const Json& messaggio);
    void _storico(const Json& messaggio);
    QCoro::Task<> _aggiornaVaultSegnalando();
    void _ping();
    QCoro::Task<> _pubblicaConCreato(QString tipo, Json dati);
    void _cercaVoce(RichiestaInArrivo& richiesta) const;
    QString _nomeHost(const std::optional<QString>& hostNome, const QString& host) const;
    // The request's session envelope, opened; it must be the host's own.
    Json _sessioneDelHost(const Json& dati, const QString& host, const QString& errore) const;
    // What the request sealed for this device, if anything.
    std::optional<QString> _sigilloPerMe(const Json& dati) const;

    Protocollo m_protocollo;
    const Archivio* m_archivio;
    std::optional<QString> m_genesi;
    const Firmatario* m_io;
    QString m_nome;
    QPointer<Vault> m_vault;
    CanalePostino m_canale;
    Stato m_stato;

    bool m_collegato = false;
    QPointer<QWebSocket> m_socket;
    // Set by the destructor; ends the connection loop's waits on the socket.
    bool m_spento = false;
    std::function<void()> m_fermaSocket;
    // Ends the connection loop's back-off wait (for the destructor).
    std::function<void()> m_fermaPausa;
    // The engine's timers: Qt's, or a test's driven by a manual clock.
    SveglieQt m_sveglieQt;
    Sveglie* m_sveglie = &m_sveglieQt;
    // What spreads the reconnections' waits (pausaConScarto); a test may fix it.
    QRandomGenerator* m_caso;
    std::unique_ptr<Sveglia> m_ping;
    std::unique_ptr<Sveglia> m_timerVault;

    QList<Json> m_registro;
    MappaOrdinata<QString, RichiestaInArrivo> m_richieste;
    QSet<QString> m_richiesteGestite;
    QSet<QString> m_vociSpiegate;
    QHash<QString, QString> m_revisioniDepositate;
    MappaOrdinata<QString, Abbinamento> m_abbinamenti;
    QHash<QString, QString> m_abbinamentiScartati; // id → pub, until the relay settles it
    MappaOrdinata<QString, StoreInArrivo> m_store;
    QSet<QString> m_storeGestiti;
    // Stores and amends being taken in (a vault sync may be awaited): a
    // repeated push meanwhile starts no second intake.
    QSet<QString> m_scrittureInArrivo;
    MappaOrdinata<QString, AmendInArrivo> m_amend;
    QSet<QString> m_amendGestiti;
    MappaOrdinata<QString, Proposta> m_proposte;
    QStringList m_proposteDecise;
    QList<Json> m_storico;
};

} // namespace serrapasso

Q_DECLARE_METATYPE(serrapasso::EventoCondiviso)
