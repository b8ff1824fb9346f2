#pragma once

#include "archivio_vault.h"
#include "core/proto/orologio.h"
#include "servizi/server_http.h"

#include <memory>
#include <optional>
#include <QHash>
#include <QStringList>
#include <QUrlQuery>

namespace serrapasso {

struct OpzioniVault
{
    bool pascal = false;       // answer every key in Pascal case
    qint64 durataToken = 3600; // seconds an access token lives
    QString cartellaCodici;    // where e-mailed login codes are written, one file per address
    bool registro = false;     // print each request's method, path and status on stderr
};

// A Bitwarden-compatible server for tests and demos: the identity endpoints
// (prelogin, password and refresh grants, second factor by authenticator or
// e-mail, remembered devices) and the data endpoints (sync, create, update,
// trash, delete) over the SQLite archive.
class ServerVault : public ServerHttp
{
    Q_OBJECT

public:
    ServerVault(ArchivioVault& archivio, OpzioniVault opzioni,
                std::shared_ptr<const Orologio> orologio = Orologio::diSistema(),
                QObject* genitore = nullptr);

Q_SIGNALS:
    // Every request answered, in order: the server's request log for tests.
    void servita(QString metodo, QString percorso, int stato);

protected:
    RispostaHttp rispondi(const QHttpServerRequest& richiesta) override;

private:
    RispostaHttp instrada(const QHttpServerRequest& richiesta);

    // identity
    RispostaHttp prelogin(const Json& corpo, bool formaNuova);
    RispostaHttp token(const QUrlQuery& modulo);
    RispostaHttp accessoConPassword(const QUrlQuery& modulo);
    RispostaHttp rinnovo(const QUrlQuery& modulo);
    RispostaHttp mandaCodice(const Json& corpo);
    std::optional<RispostaHttp> secondoFattore(const QVariantMap& utente, const QUrlQuery& modulo,
                                               bool& ricordare);
    RispostaHttp rilasciaToken(const QVariantMap& utente, bool ricordare);
    std::optional<QVariantMap> utenteConHash(const QString& email, const QString& hash);

    // data
    RispostaHttp sync(const QString& utente);
    RispostaHttp crea(const QString& utente, const Json& corpo, bool conRaccolte);
    RispostaHttp aggiorna(const QString& utente, const QString& id, const Json& corpo);
    RispostaHttp cestina(const QString& utente, const QString& id, bool perSempre);
    RispostaHttp leggi(const QString& utente, const QString& id);
    struct RaccolteDellaVoce
    {
        QStringList ids;
        bool scrivibile = false; // in at least one collection this account may write
    };
    // One query for all items (or one item): their collections as this account sees them.
    QHash<QString, RaccolteDellaVoce> raccolteDelleVoci(const QString& utente,
                                                        const std::optional<QString>& voce);
    Json voceComeRisposta(const QVariantMap& riga, const RaccolteDellaVoce& sue);
    static void aggiungiVoce(QByteArray& testo, const QVariantMap& riga, const RaccolteDellaVoce& sue);
    std::optional<QVariantMap> voceScrivibile(const QString& utente, const QString& id, QString& perche);
    bool raccoltaScrivibile(const QString& utente, const QString& raccolta, const QString& org);
    void toccaRevisione(const QString& utente);

    std::optional<QString> utenteDelToken(const QHttpServerRequest& richiesta);
    RispostaHttp json(const Json& dati, int stato = 200) const;
    QString nuovoToken(const QString& utente, const QString& tipo, std::optional<qint64> scade);
    qint64 adesso() const { return m_orologio->adesso(); }

    ArchivioVault& m_archivio;
    OpzioniVault m_opzioni;
    std::shared_ptr<const Orologio> m_orologio;
};

} // namespace serrapasso
