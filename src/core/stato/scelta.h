#pragma once

#include <array>
#include <optional>
#include <QString>
#include <QStringList>

namespace serrapasso {

// What a person decides on a request: a mode, or "rifiuta", and the minutes
// of a timed mode.
struct Scelta
{
    QString modo;
    std::optional<int> minuti;

    // The words of a confirmation prompt: "15 min a questa sessione", "rifiutata", …
    QString etichetta() const;

    bool operator==(const Scelta&) const = default;
};

// The choices a notification offers, in the order shown.
struct SceltaNotifica
{
    QLatin1String id;
    QString etichetta;
    Scelta scelta;
};
const std::array<SceltaNotifica, 11>& scelteNotifica();
const SceltaNotifica* sceltaNotifica(QStringView id);

// The facts of a request that decide which choices it admits.
struct FattiRichiesta
{
    std::optional<QString> errore;          // why it cannot be given, if so
    std::optional<QString> limiteAllArrivo; // the item's limit when the request arrived
    QStringList campi;                      // the fields it asks for
    qint64 adesso = 0;
};

// Whether a choice may be used for such a request: refusing always may; an
// erroneous request admits nothing else; lasting choices must fit the item's
// limit; a one-time code never goes to a token.
bool ammessa(const Scelta& scelta, const FattiRichiesta& richiesta);

} // namespace serrapasso
