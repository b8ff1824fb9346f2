#pragma once

#include "buste_in_attesa.h"

#include <QHash>
#include <QList>

namespace serrapasso {

// Who may receive a pending envelope, from one walk over the devices: those
// of owners, and those of each project's colleagues, in the ledger's order.
// Built for one ledger and one second (persons expire) and asked for every
// envelope meanwhile: routing is then two lookups and a merge, not a walk
// over every device for every request.
class IndiceDestinatari
{
public:
    explicit IndiceDestinatari(const Stato& stato);

    // The same devices as `puoRicevere`, in the ledger's order.
    QStringList destinatari(const Stato& stato, const Pendente& pendente) const;

private:
    struct Posto
    {
        qsizetype ordine = 0;
        QString pub;
    };
    QList<Posto> m_titolari;
    QHash<QString, QList<Posto>> m_perAmbito;
};

} // namespace serrapasso
