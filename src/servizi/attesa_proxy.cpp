#include "attesa_proxy.h"

#include <cerrno>
#include <QByteArray>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace serrapasso {

AttesaProxy::AttesaProxy(qintptr descrittore, int entroMs, Avanti avanti, QObject* genitore)
    : QObject(genitore)
    , m_descrittore(descrittore)
    , m_avanti(std::move(avanti))
    , m_notifica(descrittore, QSocketNotifier::Read)
{
    connect(&m_notifica, &QSocketNotifier::activated, this, &AttesaProxy::leggibile);
    m_tempo.setSingleShot(true);
    connect(&m_tempo, &QTimer::timeout, this, &AttesaProxy::chiudi);
    m_tempo.start(entroMs);
}

AttesaProxy::~AttesaProxy()
{
    if (m_descrittore >= 0)
        ::close(static_cast<int>(m_descrittore));
}

void AttesaProxy::leggibile()
{
    QByteArray visti(IntestazioneProxy::massima, Qt::Uninitialized);
    // Looked at, not taken: the header's bytes are taken once it is whole.
    const ssize_t n = ::recv(static_cast<int>(m_descrittore), visti.data(), static_cast<size_t>(visti.size()),
                             MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) // EWOULDBLOCK is EAGAIN here
        return;
    if (n <= 0)
        return chiudi(); // closed by the balancer, or failed
    visti.truncate(n);
    const IntestazioneProxy intestazione = IntestazioneProxy::leggi(visti);
    if (intestazione.esito == IntestazioneProxy::Esito::incompleta) {
        // The bytes seen stay readable: look again in a moment rather than spin on them.
        m_notifica.setEnabled(false);
        QTimer::singleShot(20, this, [this] {
            if (m_tempo.isActive()) // not past the deadline meanwhile
                m_notifica.setEnabled(true);
        });
        return;
    }
    if (intestazione.esito == IntestazioneProxy::Esito::invalida)
        return chiudi();
    QByteArray preso(intestazione.lunghezza, Qt::Uninitialized);
    if (::recv(static_cast<int>(m_descrittore), preso.data(), static_cast<size_t>(preso.size()),
               MSG_DONTWAIT) != intestazione.lunghezza)
        return chiudi();
    m_notifica.setEnabled(false);
    m_tempo.stop();
    const qintptr descrittore = std::exchange(m_descrittore, -1);
    deleteLater();
    m_avanti(descrittore, intestazione);
}

void AttesaProxy::chiudi()
{
    m_notifica.setEnabled(false);
    m_tempo.stop();
    deleteLater();
}

} // namespace serrapasso
