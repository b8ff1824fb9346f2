#pragma once

#include "archivio_postino.h"
#include "core/stato/stato.h"

#include <QHash>

namespace serrapasso {

// The latest sealed copy of an item's values per standing permission, so
// that a request the permission covers is answered without a device. On a
// shared database the rows are the truth and read at each use.
class Depositi
{
public:
    enum class Esito
    {
        Messo,
        PiuRecente,
        RegistroMosso
    };

    explicit Depositi(ArchivioPostino& archivio);

    void carica();
    // Keeps the envelope unless an equal or later one (by "creato") is held,
    // and only while the ledger still ends at `ultimoSeq`: the permission was
    // judged on that ledger.
    Esito metti(const QString& permesso, const Json& busta, qint64 creato, qint64 ultimoSeq);
    const Json* di(const QString& permesso);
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
