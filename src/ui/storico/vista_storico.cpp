/*
 * Turns one JSON record of the history into an icon name and two lines of text. rigaStorico reads
 * the event name, looks up its rule in a table and lets the rule compose the first line through
 * Campi, which makes absent fields read as empty strings. The second line is the record's time and
 * is made the same way for every event, so the rules leave it empty. An event without a rule still
 * gets a row, with a generic icon and its own name.
 */
#include "vista_storico.h"

#include "app_stato/testo_semplice.h"

#include <cmath>
#include <functional>
#include <QDateTime>
#include <QHash>
#include <QStringList>

namespace serrapasso {

namespace {

constexpr qsizetype massimoCampo = 160;

// The history's fields, read as plain text; anything but a string is absent.
class Campi
{
public:
    explicit Campi(const Json& record)
        : m_record(record)
    {}

    // Gives an empty string for a missing field, so rules can concatenate without checking. Fixed
    // words around the value remain; where they should vanish with it, a rule uses seC instead.
    QString operator()(const char* nome) const
    {
        if (!m_record.is_object())
            return QString();
        const auto it = m_record.find(nome);
        return it == m_record.end() ? QString() : testoSemplice(*it, massimoCampo);
    }

    // " (" + value + ")" and the like, only when the field has a text.
    QString seC(const char* nome, const char* prima, const char* dopo = "") const
    {
        // seC("modo", " (", ")") turns "x" into " (x)" and a missing field into nothing, so no
        // empty brackets appear.
        const QString v = (*this)(nome);
        return v.isEmpty() ? QString() : QString::fromUtf8(prima) + v + QString::fromUtf8(dopo);
    }

    // A list of texts joined by ", "; other members are skipped.
    QString lista(const char* nome) const
    {
        if (!m_record.is_object())
            return QString();
        const auto it = m_record.find(nome);
        if (it == m_record.end() || !it->is_array())
            return QString();
        QStringList parti;
        // The limit is passed for each member, so the joined text can be longer than massimoCampo.
        for (const Json& v : *it)
            if (v.is_string())
                parti.append(testoSemplice(v, massimoCampo));
        return parti.join(QStringLiteral(", "));
    }

    const Json& record() const { return m_record; }

private:
    // A reference, not a copy: the record must outlive this object.
    const Json& m_record;
};

QString dueCifre(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Formats the record's "quando", in seconds since the epoch and possibly fractional. 1700000000
// gives "14/11 22:13" where local time is UTC. A missing, non-numeric or out-of-range value gives
// an empty string.
QString quando(const Json& record)
{
    if (!record.is_object())
        return QString();
    const auto it = record.find("quando");
    if (it == record.end() || !it->is_number())
        return QString();
    const double secondi = it->get<double>();
    // Past what a date can hold, or not a number: absent.
    if (!std::isfinite(secondi) || std::abs(secondi) > 253'402'300'799.0)
        return QString();
    // The range check has to come before this cast, since converting NaN or too large a double to
    // an integer is undefined. floor also rounds down before 1970: -0.5 becomes -1, where a plain
    // cast would give 0.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(secondi)));
    if (!t.isValid())
        return QString();
    // Only the time is padded: the third of July at five past nine is "3/7 09:05".
    return QString::number(t.date().day()) + u'/' + QString::number(t.date().month()) + u' ' +
           dueCifre(t.time().hour()) + u':' + dueCifre(t.time().minute());
}

// Only the exact word passed as buono gives "fatto"; any other outcome, a missing one included,
// gives "negato".
QString esitoIcona(const QString& esito, const char* buono)
{
    return esito == QLatin1String(buono) ? QStringLiteral("fatto") : QStringLiteral("negato");
}

using Regola = std::function<RigaStorico(const Campi&)>;

// The table is built on the first call and shared afterwards, so iterators from separate calls
// belong to the same hash and can be compared. To support another event, add its name and a rule
// that fills the icon and first line.
const QHash<QString, Regola>& regole()
{
    static const QHash<QString, Regola> tabella{
        {QStringLiteral("richiesta"),
         [](const Campi& c) {
             return RigaStorico{QStringLiteral("domanda"),
                                c("host") + QStringLiteral(" chiede «") + c("voce") + QStringLiteral("»: ") +
                                    c("motivo"),
                                {}};
         }},
        {QStringLiteral("risposta"),
         [](const Campi& c) {
             // The entry actually delivered takes precedence over the one asked for, "voce", which
             // is shown only when "consegnata" is empty. With host "pc", outcome "approvata", mode
             // "x" and "da" "y", the line reads "«voce» per pc: approvata (x) da y".
             const QString consegnata = c("consegnata");
             return RigaStorico{esitoIcona(c("esito"), "approvata"),
                                u'«' + (consegnata.isEmpty() ? c("voce") : consegnata) +
                                    QStringLiteral("» per ") + c("host") + QStringLiteral(": ") + c("esito") +
                                    c.seC("modo", " (", ")") + QStringLiteral(" da ") + c("da"),
                                {}};
         }},
        {QStringLiteral("prelievo"),
         [](const Campi& c) {
             return RigaStorico{QStringLiteral("lucchetto-aperto"),
                                c("host") + QStringLiteral(" usa «") + c("voce") +
                                    QStringLiteral("» dal permesso (") + c("modo") + u')' +
                                    c.seC("motivo", ": "),
                                {}};
         }},
        {QStringLiteral("abbinamento"),
         [](const Campi& c) {
             // The optional "per" sits inside the brackets: "(t di p, codice 12)" with it, "(t,
             // codice 12)" without.
             return RigaStorico{QStringLiteral("collegamento"),
                                QStringLiteral("chiede di abbinarsi: ") + c("nome") + QStringLiteral(" (") +
                                    c("tipo") + c.seC("per", " di ") + QStringLiteral(", codice ") +
                                    c("codice") + u')',
                                {}};
         }},
        {QStringLiteral("proposta"),
         [](const Campi& c) {
             // "azioni" is an array, so it goes through lista; the plain field reader is for
             // single texts.
             return RigaStorico{QStringLiteral("proposta"),
                                QStringLiteral("Claude su ") + c("host") + QStringLiteral(" propone: ") +
                                    c.lista("azioni") + QStringLiteral(" — ") + c("motivo"),
                                {}};
         }},
        {QStringLiteral("proposta-esito"),
         [](const Campi& c) {
             return RigaStorico{QStringLiteral("elenco-fatto"),
                                QStringLiteral("proposta ") + c("esito") + QStringLiteral(" da ") + c("da") +
                                    c.seC("nota", ": "),
                                {}};
         }},
        {QStringLiteral("store"),
         [](const Campi& c) {
             return RigaStorico{QStringLiteral("salva"),
                                c("host") + QStringLiteral(" vuole salvare «") + c("voce") +
                                    QStringLiteral("» in ") + c("raccolta") + QStringLiteral(": ") +
                                    c("motivo"),
                                {}};
         }},
        {QStringLiteral("store-esito"),
         [](const Campi& c) {
             // The good word here is "salvata", not "approvata" as for an answered request.
             return RigaStorico{esitoIcona(c("esito"), "salvata"),
                                u'«' + c("voce") + QStringLiteral("» in ") + c("raccolta") +
                                    QStringLiteral(": ") + c("esito") + QStringLiteral(" da ") + c("da") +
                                    c.seC("nota", " (", ")"),
                                {}};
         }},
        {QStringLiteral("amend"),
         [](const Campi& c) {
             return RigaStorico{QStringLiteral("modifica"),
                                c("host") + QStringLiteral(" vuole modificare «") + c("voce") +
                                    QStringLiteral("» (") + c.lista("campi") + QStringLiteral("): ") +
                                    c("motivo"),
                                {}};
         }},
        {QStringLiteral("amend-esito"),
         [](const Campi& c) {
             return RigaStorico{esitoIcona(c("esito"), "salvata"),
                                QStringLiteral("modifica di «") + c("voce") + QStringLiteral("»: ") +
                                    c("esito") + QStringLiteral(" da ") + c("da") + c.seC("nota", " (", ")"),
                                {}};
         }},
        {QStringLiteral("registro"),
         [](const Campi& c) {
             return RigaStorico{QStringLiteral("proposta"),
                                c("tipo") + u' ' + c("oggetto") + QStringLiteral(" da ") + c("da"),
                                {}};
         }},
    };
    return tabella;
}

} // namespace

RigaStorico rigaStorico(const Json& record)
{
    const Campi campi(record);
    // Matched as it came: a look-alike with hidden characters is "any other".
    QString evento;
    // The type checks guard get_ref, which requires the value to be a string already. A record
    // that is no object, or has no textual event, leaves evento empty and ends in the generic row.
    if (record.is_object())
        if (const auto it = record.find("evento"); it != record.end() && it->is_string())
            evento = qs(it->get_ref<const std::string&>());
    RigaStorico riga;
    if (const auto it = regole().constFind(evento); it != regole().cend())
        riga = (*it)(campi);
    else
        riga = {QStringLiteral("cerchio"), campi("evento"), {}};
    // Set after the rule has run, because the rule's result replaces the whole row, including this
    // field.
    riga.seconda = quando(record);
    return riga;
}

} // namespace serrapasso
