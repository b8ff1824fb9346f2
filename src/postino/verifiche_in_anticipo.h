#pragma once

#include "core/proto/protocollo.h"

#include <memory>
#include <QFuture>
#include <QThreadPool>

namespace serrapasso {

// Checks the signatures of what is posted to the relay on worker threads,
// into the signature memory its routes open envelopes through: the loop
// serves other calls meanwhile, and the route then finds each check done.
// Only pure checks move here; nothing is decided. A forged or malformed
// envelope is refused by its route, in its own words, as before.
class VerificheInAnticipo
{
public:
    // `protocollo` shares the routes' signature memory.
    explicit VerificheInAnticipo(Protocollo protocollo);
    ~VerificheInAnticipo(); // waits for the checks under way
    VerificheInAnticipo(const VerificheInAnticipo&) = delete;
    VerificheInAnticipo& operator=(const VerificheInAnticipo&) = delete;

    // The envelope of a posted body (itself, or its "busta") and, in a host's
    // request, the session envelope its data carry. Never fails; gives the
    // body as read, or null when it is not a JSON object.
    QFuture<std::shared_ptr<const Json>> verifica(QByteArray corpo);
    // The signed header of a GET, for this path as signed. Gives null.
    QFuture<std::shared_ptr<const Json>> verificaIntestazione(QString intestazione, QString percorso);

private:
    Protocollo m_protocollo;
    QThreadPool m_fili;
};

} // namespace serrapasso
