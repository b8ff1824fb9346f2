#include "testo_esterno.h"

#include <QList>

namespace serrapasso {

QString citato(const QString& testo, qsizetype massimo)
{
    // By code point: a lone surrogate becomes U+FFFD, a pair stays one character.
    const QList<uint> punti = testo.toUcs4();
    QList<char32_t> tenuti;
    bool tagliato = false;
    for (const uint p : punti) {
        if (tenuti.size() >= massimo) {
            tagliato = true;
            break;
        }
        switch (QChar::category(static_cast<char32_t>(p))) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            // A line break or an escape could forge a line of tessel's own.
            if (!tenuti.isEmpty() && tenuti.back() != U' ')
                tenuti.append(U' ');
            break;
        default:
            tenuti.append(static_cast<char32_t>(p));
        }
    }
    QString pulito = QString::fromUcs4(tenuti.constData(), tenuti.size()).trimmed();
    if (tagliato)
        pulito.append(u'…');
    return u'«' + pulito + u'»';
}

} // namespace serrapasso
