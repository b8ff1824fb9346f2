#pragma once

#include "archivio_postino.h"
#include "core/stato/stato.h"

#include <QHash>

namespace serrapasso {

// The latest sealed copy of an item's values per standing permission, so
// that a request the permission covers is answered without a device.
class Depositi
{
public:
    explicit Depositi(ArchivioPostino& archivio);

    void carica();
    // Keeps the envelope unless an equal or later one (by "creato") is held.
    // False, and nothing kept, when a newer deposit of the permission is there.
    bool metti(const QString& permesso, const Json& busta, qint64 creato);
    const Json* di(const QString& permesso) const;
    // Drops the deposits of permissions that are no longer in force.
    void togliScaduti(const Stato& stato);

private:
    struct Deposito
    {
        Json busta;
        qint64 creato = 0;
    };
    ArchivioPostino& m_archivio;
    QHash<QString, Deposito> m_perPermesso;
};

} // namespace serrapasso
