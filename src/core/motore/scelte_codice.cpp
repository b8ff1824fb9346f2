/*
 * Draws random decoys with libsodium and shuffles them with the true code.
 */
#include "scelte_codice.h"

#include <sodium.h>

namespace serrapasso {

namespace {

QString codiceCasuale()
{
    static constexpr char alfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString codice;
    for (int i = 0; i < 8; ++i) {
        // The hyphen goes in before the fifth character, giving the form ABCD-2345.
        if (i == 4)
            codice.append(u'-');
        codice.append(QLatin1Char(alfabeto[randombytes_uniform(32)]));
    }
    return codice;
}

} // namespace

QStringList scelteDiCodice(const QString& vero)
{
    QStringList scelte{vero};
    // A decoy equal to the true code or to the other decoy is drawn again, so the list ends with
    // three different entries.
    while (scelte.size() < 3) {
        const QString esca = codiceCasuale();
        if (!scelte.contains(esca))
            scelte.append(esca);
    }
    // Fisher–Yates with libsodium's unbiased draw.
    for (qsizetype i = scelte.size() - 1; i > 0; --i)
        scelte.swapItemsAt(i, static_cast<qsizetype>(randombytes_uniform(static_cast<uint32_t>(i + 1))));
    return scelte;
}

} // namespace serrapasso
