/*
 * Reduces a list of sequence numbers to a short digest; the same numbers in another order give
 * another text.
 */
#include "impronta.h"

#include <QCryptographicHash>

namespace serrapasso {

QString improntaVista(const QList<qint64>& seqs)
{
    QByteArray testo;
    testo.reserve(seqs.size() * 8);
    for (qsizetype i = 0; i < seqs.size(); ++i) {
        // Without the separator, 1,23 and 12,3 would both be hashed as 123.
        if (i > 0)
            testo.append(',');
        testo.append(QByteArray::number(seqs[i]));
    }
    return QString::fromLatin1(QCryptographicHash::hash(testo, QCryptographicHash::Sha256).toHex().left(32));
}

} // namespace serrapasso
