/*
 * Remembers the outcome of signature checks under a digest of message, key and signature. A caller
 * computes the digest with chiave, asks cerca, and on a miss does the check itself and stores the
 * result with metti. The hash and the queue hold the same keys, and both change under one lock.
 */
#include "memoria_firme.h"

#include <sodium.h>

namespace serrapasso {

// At least one entry: with a capacity of zero the eviction loop in metti would pop from an empty
// queue.
MemoriaFirme::MemoriaFirme(qsizetype capienza)
    : m_capienza(std::max<qsizetype>(1, capienza))
{}

QByteArray MemoriaFirme::chiave(QByteArrayView messaggio, QByteArrayView pubblica, QByteArrayView firma)
{
    crypto_generichash_state stato;
    crypto_generichash_init(&stato, nullptr, 0, crypto_generichash_BYTES);
    for (const QByteArrayView parte : {messaggio, pubblica, firma}) {
        // Each part's length first: no two splits of the same bytes share a digest.
        const auto lunghezza = static_cast<quint64>(parte.size());
        crypto_generichash_update(&stato, reinterpret_cast<const unsigned char*>(&lunghezza),
                                  sizeof lunghezza);
        crypto_generichash_update(&stato, reinterpret_cast<const unsigned char*>(parte.data()),
                                  static_cast<unsigned long long>(parte.size()));
    }
    QByteArray digest(crypto_generichash_BYTES, Qt::Uninitialized);
    crypto_generichash_final(&stato, reinterpret_cast<unsigned char*>(digest.data()),
                             crypto_generichash_BYTES);
    return digest;
}

std::optional<bool> MemoriaFirme::cerca(const QByteArray& chiave) const
{
    const QMutexLocker blocco(&m_mutex);
    const auto it = m_esiti.constFind(chiave);
    if (it == m_esiti.cend())
        return std::nullopt;
    return *it;
}

void MemoriaFirme::metti(const QByteArray& chiave, bool valida)
{
    const QMutexLocker blocco(&m_mutex);
    // Two threads can miss the same key and both store it; a second push would leave the queue
    // with a key the hash holds only once.
    if (m_esiti.contains(chiave))
        return;
    while (static_cast<qsizetype>(m_ordine.size()) >= m_capienza) {
        m_esiti.remove(m_ordine.front());
        m_ordine.pop_front();
    }
    m_esiti.insert(chiave, valida);
    m_ordine.push_back(chiave);
}

} // namespace serrapasso
