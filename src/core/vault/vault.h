#pragma once

#include "core/proto/orologio.h"
#include "credenziali.h"
#include "decifra.h"
#include "voce.h"

#include <chrono>
#include <memory>
#include <optional>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>

namespace serrapasso {

// What an update changes; a value left out keeps the item's own.
struct Modifiche
{
    std::optional<QString> nome;
    std::optional<QString> note;
    std::optional<QString> password;
    std::optional<QString> uri;
    std::optional<QString> username;
    std::optional<Campi> campi;
};

// The master key derived on a worker thread: the event loop keeps running
// through the hundreds of thousands of PBKDF2 rounds.
QCoro::Task<QByteArray> masterKeyDaLavoratore(QString masterPassword, QString email, int giri);

// A client of a Bitwarden-compatible vault for one group: login with the
// second factor, renewal, synchronisation into a decrypted in-memory copy,
// and writes to organization items. Key derivation runs off the event loop.
class Vault : public QObject
{
    Q_OBJECT

public:
    // Quiet time after the last sync or lock before freed memory goes back to the system.
    static constexpr std::chrono::seconds attesaRiordino{5};

    Vault(QString indirizzo, QString idDispositivo, QString nomeDispositivo,
          std::shared_ptr<const Orologio> orologio = Orologio::diSistema(), QObject* genitore = nullptr);

    const QString& indirizzo() const noexcept { return m_indirizzo; }
    const std::optional<Credenziali>& credenziali() const noexcept { return m_credenziali; }
    void impostaCredenziali(std::optional<Credenziali> credenziali)
    {
        m_credenziali = std::move(credenziali);
    }
    bool sbloccato() const noexcept { return m_credenziali.has_value(); }

    const QList<Voce>& voci() const noexcept { return m_voci; }
    const ChiaviVault& chiavi() const noexcept { return m_chiavi; }
    const std::optional<QString>& idUtente() const noexcept { return m_idUtente; }
    // Drops the session and the decrypted copy.
    void blocca();

    QCoro::Task<Credenziali> accedi(QString email, QString masterPassword, std::optional<QString> codice,
                                    int provider, std::optional<QString> ricorda);
    QCoro::Task<> mandaCodiceMail(QString email, QString masterPassword);
    QCoro::Task<> rinnova();
    QCoro::Task<QList<Voce>> sincronizza();

    const Voce& trova(const QString& richiesta, const std::optional<QString>& progetto,
                      bool soloOrganizzazione) const;
    std::optional<QString> raccoltaDaNome(const QString& nome) const;
    bool raccoltaScrivibile(const QString& nome) const;

    QCoro::Task<QString> creaVoce(QString raccolta, QString nome, bool notaSicura,
                                  std::optional<QString> note, std::optional<QString> password,
                                  std::optional<QString> uri, std::optional<QString> utente,
                                  Campi campi = {});
    QCoro::Task<> aggiornaVoce(Voce voce, Modifiche modifiche);
    QCoro::Task<> cestinaVoce(Voce voce);

private:
    // A call with the session's bearer token; an answer of 300 or more is an ErroreVault.
    QCoro::Task<Json> _chiamata(QByteArray metodo, QString percorso, std::optional<Json> corpo);
    QString _orgDellaRaccolta(const QString& raccolta) const;
    QString _perChi() const;

    struct Risposta
    {
        int stato = 0;
        QByteArray corpo;
    };

    QNetworkRequest richiesta(const QString& percorso) const;
    QCoro::Task<Risposta> invia(QNetworkRequest richiesta, QByteArray metodo, QByteArray corpo);
    QCoro::Task<Risposta> inviaJson(QString percorso, Json corpo);
    QCoro::Task<Risposta> inviaModulo(QList<std::pair<QString, QString>> campi);
    // Prelogin and key derivation (on a worker), shared by login and e-mail code.
    QCoro::Task<QByteArray> chiaveMaster(QString email, QString masterPassword);
    QCoro::Task<> rinnovaSeScaduto();
    qint64 adesso() const { return m_orologio->adesso(); }

    QString m_indirizzo;
    QString m_idDispositivo;
    QString m_nomeDispositivo;
    std::shared_ptr<const Orologio> m_orologio;
    QNetworkAccessManager m_rete;
    std::optional<Credenziali> m_credenziali;
    QList<Voce> m_voci;
    ChiaviVault m_chiavi;
    std::optional<QString> m_idUtente;
    // A sync or a lock frees a heap's worth of small blocks; once syncs have
    // settled, that memory goes back to the system.
    QTimer m_riordino;
};

} // namespace serrapasso
