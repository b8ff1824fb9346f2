/*
 * Cleans outside text in a single pass, dropping or replacing characters as it copies, and
 * shortens the result last. Because the limit applies to the cleaned text, dropped characters do
 * not count towards it. Lengths are in UTF-16 units, so a character outside the basic plane counts
 * as two.
 */
#include "testo_semplice.h"

namespace serrapasso {

QString testoSemplice(const QString& testo, qsizetype massimo)
{
    QString fuori;
    fuori.reserve(std::min(testo.size(), massimo + 1));
    // Going one unit past the limit is enough to know that a cut is needed, so the rest of a huge
    // text is not read.
    for (qsizetype i = 0; i < testo.size() && fuori.size() <= massimo; ++i) {
        const QChar c = testo.at(i);
        if (c == u'\n' || c == u'\t' || c == u'\r') {
            fuori += u' ';
            continue;
        }
        // Cc: controls; Cf: format characters, the bidirectional overrides
        // and isolates among them. Lone surrogates go too.
        const QChar::Category categoria = c.category();
        if (categoria == QChar::Other_Control || categoria == QChar::Other_Format)
            continue;
        if (c.isSurrogate()) {
            if (c.isHighSurrogate() && i + 1 < testo.size() && testo.at(i + 1).isLowSurrogate()) {
                // The category is asked of the whole code point, because each half alone only says
                // "surrogate".
                const char32_t punto = QChar::surrogateToUcs4(c, testo.at(i + 1));
                if (QChar::category(punto) != QChar::Other_Format) {
                    fuori += c;
                    fuori += testo.at(i + 1);
                }
                // Skips the low half whether the pair was kept or dropped.
                ++i;
            }
            continue;
        }
        fuori += c;
    }
    if (fuori.size() > massimo) {
        // With massimo 5, "abcdefgh" stops at "abcdef", is cut to "abcd" and ends as "abcd…", five
        // units in all.
        fuori.truncate(massimo - 1);
        // The cut may fall inside a pair; its orphaned first half goes, and the result is one unit
        // shorter.
        if (!fuori.isEmpty() && fuori.back().isHighSurrogate())
            fuori.chop(1);
        fuori += u'…';
    }
    return fuori;
}

QString testoSemplice(const Json& valore, qsizetype massimo)
{
    return valore.is_string() ? testoSemplice(qs(valore.get<std::string>()), massimo) : QString();
}

} // namespace serrapasso
