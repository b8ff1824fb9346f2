/*
 * Holds the choices offered for a request and decides which of them that request admits. The table
 * pairs each id with its label and a ready Scelta, and a lookup by id returns a pointer into that
 * table. The admission check takes any Scelta, from the table or not, so it tests mode and minutes
 * itself before it asks entroLimite about the item's limit.
 */
#include "scelta.h"

#include "limiti.h"
#include "modi.h"

namespace serrapasso {

QString Scelta::etichetta() const
{
    // Missing minutes read as 0; the number is used by the two timed modes only.
    const QString n = QString::number(minuti.value_or(0));
    if (modo == modo::unaVolta)
        return QStringLiteral("una volta");
    if (modo == modo::sessioneMinuti)
        return n + QStringLiteral(" min a questa sessione");
    if (modo == modo::sessioneSempre)
        return QStringLiteral("sempre a questa sessione");
    if (modo == modo::tokenMinuti)
        return n + QStringLiteral(" min con token");
    if (modo == modo::tokenSempre)
        return QStringLiteral("sempre con token");
    // Every mode not matched above ends here, an unknown one as well as "rifiuta".
    return QStringLiteral("rifiutata");
}

const std::array<SceltaNotifica, 11>& scelteNotifica()
{
    // Built once and kept for the life of the program, so the pointers sceltaNotifica returns stay
    // valid.
    static const std::array<SceltaNotifica, 11> tabella{{
        {QLatin1String("una-volta"), QStringLiteral("Una volta"), {modo::unaVolta, std::nullopt}},
        {QLatin1String("sessione-15"),
         QStringLiteral("15 min · questa sessione"),
         {modo::sessioneMinuti, 15}},
        {QLatin1String("sessione-30"),
         QStringLiteral("30 min · questa sessione"),
         {modo::sessioneMinuti, 30}},
        {QLatin1String("sessione-60"), QStringLiteral("1 ora · questa sessione"), {modo::sessioneMinuti, 60}},
        {QLatin1String("sessione-240"),
         QStringLiteral("4 ore · questa sessione"),
         {modo::sessioneMinuti, 240}},
        {QLatin1String("sessione-sempre"),
         QStringLiteral("Sempre · questa sessione"),
         {modo::sessioneSempre, std::nullopt}},
        {QLatin1String("token-60"), QStringLiteral("1 ora · con token"), {modo::tokenMinuti, 60}},
        {QLatin1String("token-1440"), QStringLiteral("1 giorno · con token"), {modo::tokenMinuti, 1440}},
        {QLatin1String("token-21600"), QStringLiteral("15 giorni · con token"), {modo::tokenMinuti, 21600}},
        {QLatin1String("token-43200"), QStringLiteral("30 giorni · con token"), {modo::tokenMinuti, 43200}},
        {QLatin1String("token-sempre"),
         QStringLiteral("Sempre · con token"),
         {modo::tokenSempre, std::nullopt}},
    }};
    return tabella;
}

// The id must match exactly, case included; an unknown one gives nullptr, which the caller has to
// check.
const SceltaNotifica* sceltaNotifica(QStringView id)
{
    for (const SceltaNotifica& s : scelteNotifica()) {
        if (id == s.id)
            return &s;
    }
    return nullptr;
}

bool ammessa(const Scelta& scelta, const FattiRichiesta& richiesta)
{
    if (scelta.modo == modo::rifiuta)
        return true;
    if (richiesta.errore)
        return false;
    // Only the known modes, and a timed one only with a positive number of minutes.
    const bool aTempo = scelta.modo == modo::sessioneMinuti || scelta.modo == modo::tokenMinuti;
    // An unknown mode has to stop here: with no limit on the item, entroLimite returns true
    // whatever the mode is.
    const bool nota = aTempo || scelta.modo == modo::unaVolta || scelta.modo == modo::sessioneSempre ||
                      scelta.modo == modo::tokenSempre;
    if (!nota || (aTempo && !(scelta.minuti && *scelta.minuti > 0)))
        return false;

    // Minutes become an absolute second: 15 minutes at second 1000 expire at 1900. Under
    // "minuti:15" the span of 900 seconds just fits; under "minuti:10" it exceeds 600 and is
    // refused.
    const std::optional<qint64> scade =
        scelta.minuti ? std::optional<qint64>(richiesta.adesso + static_cast<qint64>(*scelta.minuti) * 60)
                      : std::nullopt;
    if (!entroLimite(scelta.modo, scade, richiesta.adesso, richiesta.limiteAllArrivo))
        return false;
    // The prefix covers both token modes, timed and lasting, even where the item has no limit at
    // all.
    return !(scelta.modo.startsWith(QLatin1String("token")) &&
             richiesta.campi.contains(QLatin1String("totp")));
}

} // namespace serrapasso
