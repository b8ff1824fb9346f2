#pragma once

#include "core/proto/json.h"
#include "core/proto/protocollo.h"

#include <chrono>
#include <functional>
#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QWebSocket>

namespace serrapasso::prova {

struct RispostaPostino
{
    int stato = 0;
    Json corpo;
    QByteArray tipo;
    QByteArray grezzo; // the body as it came
    QString errore() const { return testoDi(membro(corpo, "errore")); }
};

// HTTP to the relay the way every client of it talks: JSON in, JSON out.
class Http
{
public:
    explicit Http(QString base)
        : m_base(std::move(base))
    {}

    QCoro::Task<RispostaPostino> get(QString percorso, QString firma = {});
    QCoro::Task<RispostaPostino> post(QString percorso, Json corpo);
    QCoro::Task<RispostaPostino> postGrezzo(QString percorso, QByteArray corpo);
    // A GET signed with the relay's header, for this exact path.
    QCoro::Task<RispostaPostino> getFirmato(QString percorso, const Firmatario& chi,
                                            const Protocollo& protocollo);

private:
    QString m_base;
    QNetworkAccessManager m_rete;
};

// A device of the group on the relay's socket: answers the challenge and
// keeps every message that arrives, to be taken in order by type.
class DispositivoDiProva : public QObject
{
    Q_OBJECT

public:
    DispositivoDiProva(Firmatario chiave, Protocollo protocollo);

    const Firmatario& chiave() const { return m_chiave; }
    QString pub() const { return m_chiave.pub(); }

    // Connects and waits for "benvenuto", or for the relay's "errore" (then false).
    QCoro::Task<bool> collegati(QString indirizzoWs);
    void scollega();
    bool collegato() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // The next message of this type (older ones of other types stay queued).
    QCoro::Task<Json> prossimo(QString tipo, std::chrono::milliseconds entro = std::chrono::seconds(10));
    // Whether a message of this type is queued, after letting the loop run a little.
    QCoro::Task<bool> arrivato(QString tipo, std::chrono::milliseconds dopo = std::chrono::milliseconds(300));
    const QString& ultimoErrore() const { return m_ultimoErrore; }
    // Messages this handler takes (it returns true) are not queued.
    void suMessaggio(std::function<bool(const Json&)> gestore) { m_gestore = std::move(gestore); }

private:
    std::optional<Json> togli(const QString& tipo);

    Firmatario m_chiave;
    Protocollo m_protocollo;
    QWebSocket m_socket;
    QList<Json> m_arrivati;
    QString m_ultimoErrore;
    std::function<bool(const Json&)> m_gestore;
};

} // namespace serrapasso::prova
