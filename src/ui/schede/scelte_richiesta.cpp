/*
 * Holds the rules and wording of the access request card as plain functions, so they work without
 * any widget. A subject and a duration become a Scelta through sceltaDurevole, and
 * controlliAbilitati puts each such choice to ammessa to learn which controls may be used.
 */
#include "scelte_richiesta.h"

#include "core/stato/modi.h"

#include <algorithm>

namespace serrapasso {

QString etichettaDurata(std::optional<int> minuti, const Testi::Richiesta& t)
{
    if (!minuti)
        return t.sempre;
    const int m = *minuti;
    if (m == 60)
        return t.unOra;
    if (m == 240)
        return QStringLiteral("4") + t.ore;
    if (m == 1440)
        return t.unGiorno;
    // Whole days only: 21600 / 1440 gives 15 and 43200 / 1440 gives 30. One day was handled above
    // with its own word, and a value such as 90 falls through to "90 min".
    if (m > 0 && m % 1440 == 0)
        return QString::number(m / 1440) + t.giorni;
    return QString::number(m) + QStringLiteral(" min");
}

QString testoCampi(const QStringList& campi, const std::optional<Voce>& trovata, const Testi::Richiesta& t)
{
    QStringList altri;
    for (const QString& c : campi)
        if (c != QLatin1String("*"))
            altri.append(c);
    // Without the star the names are simply joined; the item found plays no part.
    if (!campi.contains(QStringLiteral("*")))
        return altri.join(QStringLiteral(", "));
    QStringList personalizzati;
    if (trovata)
        for (const auto& [nome, valore] : trovata->campi)
            personalizzati.append(nome);
    // The closing bracket is added here, so the translated text has to bring the opening one. With
    // no item found the count is 0 and no names follow.
    QString testo = t.tuttiICampi + QString::number(personalizzati.size()) + u')';
    if (!personalizzati.isEmpty())
        testo += QStringLiteral(": ") + personalizzati.join(QStringLiteral(", "));
    if (!altri.isEmpty())
        testo += t.eAncora + altri.join(QStringLiteral(", "));
    return testo;
}

QString testoScadenza(qint64 secondi)
{
    // 125 gives "2 min 5 s", while -3 is raised to 0 and gives "0 min 0 s".
    const qint64 r = std::max<qint64>(secondi, 0);
    return QString::number(r / 60) + QStringLiteral(" min ") + QString::number(r % 60) + QStringLiteral(" s");
}

Scelta sceltaDurevole(const QString& soggetto, std::optional<int> minuti)
{
    // "sessione" with 60 becomes "sessione-minuti" carrying 60; without minutes it becomes
    // "sessione-sempre" carrying none.
    if (minuti)
        return Scelta{soggetto + QStringLiteral("-minuti"), minuti};
    return Scelta{soggetto + QStringLiteral("-sempre"), std::nullopt};
}

Controlli controlliAbilitati(const RichiestaInArrivo& richiesta, qint64 adesso, const QString& soggetto,
                             std::optional<int> minuti, bool occupato)
{
    const FattiRichiesta fatti{richiesta.errore, richiesta.limite, richiesta.campi, adesso};
    Controlli c;
    c.unaVolta = !occupato && ammessa(Scelta{QString(modo::unaVolta), std::nullopt}, fatti);
    // Durations ignore the busy flag: they only pick a value, while the three controls that decide
    // are all held back by it. Each index matches the same place in durateOfferte.
    for (std::size_t i = 0; i < durateOfferte.size(); ++i)
        c.durate[i] = ammessa(sceltaDurevole(soggetto, durateOfferte[i]), fatti);
    c.approva = !occupato && ammessa(sceltaDurevole(soggetto, minuti), fatti);
    c.rifiuta = !occupato;
    return c;
}

} // namespace serrapasso
