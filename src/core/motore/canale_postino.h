#pragma once

#include "core/proto/json.h"
#include "core/proto/protocollo.h"

#include <QCoroTask>
#include <QNetworkAccessManager>

namespace serrapasso {

// The engine's HTTP to its relay: signed GETs and JSON POSTs, with the
// relay's answers decoded one way for every caller. A refusal raises
// ErrorePostino "postino <status>: <errore or body>" with its status; a call
// that got no answer, ErrorePostino with status 0.
class CanalePostino
{
public:
    // indirizzo: the relay's base address, normalised (no trailing "/").
    CanalePostino(QString indirizzo, Protocollo protocollo, const Firmatario* dispositivo);

    const QString& indirizzo() const { return m_indirizzo; }
    // The devices' socket: the first "http" of the address becomes "ws".
    QString indirizzoSocket() const;

    QCoro::Task<Json> get(QString percorso, bool auth = true);
    QCoro::Task<Json> post(QString percorso, Json corpo);

    // The body as text in its declared character set (UTF-8 for JSON without
    // one, ISO-8859-1 for other types), as a JSON object (empty = {}), then
    // the status; a body that is not JSON fails before the status counts.
    static Json decodifica(int stato, const QByteArray& tipo, const QByteArray& corpo);

private:
    // {"X-Serrapasso-Firma": the signed header for exactly this path, now}.
    std::pair<QByteArray, QByteArray> _auth(const QString& percorso) const;

    QString m_indirizzo;
    Protocollo m_protocollo;
    const Firmatario* m_dispositivo;
    QNetworkAccessManager m_rete;
};

} // namespace serrapasso
