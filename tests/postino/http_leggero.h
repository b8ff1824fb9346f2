#pragma once

#include "clienti_di_prova.h"

#include <memory>
#include <vector>

namespace serrapasso::prova {

// HTTP/1.1 to the relay over kept-alive plain TCP connections, read on the
// loop's own thread: what a bench's hundreds of clients can afford beside the
// relay they measure (QNetworkAccessManager moves every call through a thread
// of its own). Calls may overlap: each takes an idle connection, or opens one.
// Answers must carry Content-Length, as the relay's do.
class HttpLeggero
{
public:
    explicit HttpLeggero(const QString& base); // http://host:port
    ~HttpLeggero();
    HttpLeggero(const HttpLeggero&) = delete;
    HttpLeggero& operator=(const HttpLeggero&) = delete;

    QCoro::Task<RispostaPostino> post(QString percorso, QByteArray corpo);
    QCoro::Task<RispostaPostino> getFirmato(QString percorso, const Firmatario& chi,
                                            const Protocollo& protocollo);

    class Connessione;
    struct Riserva;

private:
    // The idle connections outlive this object while calls that took one
    // are still on their way (a fire-and-forget answer's).
    std::shared_ptr<Riserva> m_riserva;
};

} // namespace serrapasso::prova
