#pragma once

#include "core/proto/protocollo.h"

#include <functional>
#include <QHash>
#include <QMultiMap>

namespace serrapasso {

// Checks the signed header of authenticated GETs: a good signature over this
// path, a time within the window, and few uses of the same header. The same
// header may legitimately come twice in one second (a device reads the ledger
// at the start of a cycle and again on "benvenuto"); a captured header may not
// be replayed at will.
class GuardiaIntestazioni
{
public:
    GuardiaIntestazioni(qint64 finestra, int usiMassimi = 3)
        : m_finestra(finestra)
        , m_usiMassimi(usiMassimi)
    {}

    // Whether a key may read at all; only its headers are counted.
    using Ammessa = std::function<bool(const QString& pub)>;

    // The key that signed, or ErroreHttp 401 (403 for a key that may not read).
    QString verifica(const Protocollo& protocollo, const QString& intestazione, const QString& percorso,
                     const Ammessa& ammessa);

private:
    void dimentica(qint64 prima);

    qint64 m_finestra;
    int m_usiMassimi;
    QHash<QString, int> m_usi;
    QMultiMap<qint64, QString> m_quando;
};

} // namespace serrapasso
