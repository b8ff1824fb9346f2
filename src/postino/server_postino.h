#pragma once

#include "postino.h"
#include "servizi/server_http.h"

#include <memory>
#include <QHash>

namespace serrapasso {

// The relay's HTTP face: routes each path to the Postino, hands the devices'
// WebSocket to its desk, keeps hosts' long polls until their answer comes,
// serves release files, and answers every call in JSON with an "errore" on
// refusal.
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

    RispostaHttp instrada(const QHttpServerRequest& richiesta, const QString& percorso);
    RispostaHttp rilascio(const QString& nome, const QHttpServerRequest& richiesta, QTcpSocket* socket);
    bool attendi(const QHttpServerRequest& richiesta, QTcpSocket* socket);
    void concluso(const QString& id);
    void rispondiAttesa(Attesa* attesa);
    void nuoviSocket();

    Postino& m_postino;
    QMultiHash<QString, Attesa*> m_attese;
    QHash<Attesa*, std::shared_ptr<Attesa>> m_tutteLeAttese;
};

} // namespace serrapasso
