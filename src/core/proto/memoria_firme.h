#pragma once

#include <deque>
#include <optional>
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QMutex>

namespace serrapasso {

// Signatures already checked, by a digest of the exact bytes signed, the key
// and the signature: a relay meets the same session envelope in every request
// of a session, and a device's answer more than once. Bounded (the oldest
// entry goes first) and safe from any thread. A failed check is kept too, so
// the same forgery sent again costs a lookup.
class MemoriaFirme
{
public:
    explicit MemoriaFirme(qsizetype capienza = 16384);

    // The digest every lookup is keyed on.
    static QByteArray chiave(QByteArrayView messaggio, QByteArrayView pubblica, QByteArrayView firma);

    std::optional<bool> cerca(const QByteArray& chiave) const;
    void metti(const QByteArray& chiave, bool valida);

private:
    qsizetype m_capienza;
    mutable QMutex m_mutex;
    QHash<QByteArray, bool> m_esiti;
    std::deque<QByteArray> m_ordine;
};

} // namespace serrapasso
