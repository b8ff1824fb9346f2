#pragma once

#include "intestazione_proxy.h"

#include <functional>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

namespace serrapasso {

// A new connection from a trusted balancer, before any socket of Qt holds
// it: reads its PROXY header straight from the descriptor, exactly as many
// bytes as the header has, so that what follows (a TLS handshake, a request)
// is still unread for the socket that takes the descriptor next. A wrong
// header, or none within the deadline, closes the descriptor.
class AttesaProxy : public QObject
{
    Q_OBJECT

public:
    // The client's address and port (null address: the balancer's own check).
    using Avanti = std::function<void(qintptr descrittore, const IntestazioneProxy& intestazione)>;

    AttesaProxy(qintptr descrittore, int entroMs, Avanti avanti, QObject* genitore);
    ~AttesaProxy() override;

private:
    void leggibile();
    void chiudi();

    qintptr m_descrittore;
    Avanti m_avanti;
    QSocketNotifier m_notifica;
    QTimer m_tempo;
};

} // namespace serrapasso
