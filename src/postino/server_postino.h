#pragma once

#include "postino.h"
#include "servizi/server_http.h"
#include "verifiche_in_anticipo.h"

#include <deque>
#include <functional>
#include <memory>
#include <QHash>
#include <QHostAddress>

namespace serrapasso {

// The relay's HTTP face: routes each path to the Postino, hands the devices'
// WebSocket to its desk, keeps hosts' long polls until their answer comes,
// serves release files, and answers every call in JSON with an "errore" on
// refusal. A posted envelope's signatures are checked on worker threads
// first; calls are still decided one by one on the loop, in the order they
// arrived.
class ServerPostino : public ServerHttp
{
    Q_OBJECT

public:
    ServerPostino(Postino& postino, QObject* genitore = nullptr);
    ~ServerPostino() override;

    static constexpr const char* percorsoSocket = "/v1/dispositivi/ws";

protected:
    bool handleRequest(const QHttpServerRequest& richiesta, QTcpSocket* socket) override;
    RispostaHttp rispondi(const QHttpServerRequest& richiesta) override;

private:
    struct Attesa;
    struct Chiamata;

    // The route's answer, with every failure turned into its "errore".
    RispostaHttp conErrori(const QByteArray& metodo, const QString& percorso,
                           const std::function<RispostaHttp()>& strada);
    RispostaHttp instrada(const QHttpServerRequest& richiesta, const QString& percorso);
    // `letto`: the body as the checks read it, when they could.
    RispostaHttp instradaPost(const QString& percorso, const QByteArray& tipo, const QByteArray& corpo,
                              const Json* letto, const QHostAddress& indirizzo);
    std::shared_ptr<Chiamata> chiamata(const QHttpServerRequest& richiesta, QTcpSocket* socket);
    void accoda(const QHttpServerRequest& richiesta, QTcpSocket* socket);
    void accodaAttesa(const QHttpServerRequest& richiesta, QTcpSocket* socket);
    void metti(std::shared_ptr<Chiamata> chiamata);
    void chiediSmaltimento();
    // Decides, in order, the calls at the head of the queue whose checks are
    // done, then answers them.
    void smaltisci();
    RispostaHttp rilascio(const QString& nome, const QHttpServerRequest& richiesta, QTcpSocket* socket);
    // A host's long poll: its answer now, or none while it waits.
    std::optional<RispostaHttp> attendi(const QString& id, int secondi, const QString& intestazione,
                                        const QString& percorso, Chiamata& chiamata);
    void concluso(const QString& id);
    void rispondiAttesa(Attesa* attesa);
    void nuoviSocket();

    Postino& m_postino;
    VerificheInAnticipo m_verifiche;
    std::deque<std::shared_ptr<Chiamata>> m_coda;
    qint64 m_byteInCoda = 0;
    bool m_smaltimentoChiesto = false;
    QMultiHash<QString, Attesa*> m_attese;
    QHash<Attesa*, std::shared_ptr<Attesa>> m_tutteLeAttese;
};

} // namespace serrapasso
