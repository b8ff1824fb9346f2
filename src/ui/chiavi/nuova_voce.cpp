/*
 * Holds the new-item form's rules apart from its widgets: composing the name and notes, finding
 * the first problem and producing the item. The check and the result both go through nomeComposto,
 * so the name that was checked is the one created. esitoNuova checks nothing itself, so
 * problemaNuova has to be asked first.
 */
#include "nuova_voce.h"

#include "core/nomi/nomi.h"

#include <QRegularExpression>

namespace serrapasso {

namespace {

// Turns an empty field into no value; blanks count as text unless the caller trims them.
std::optional<QString> seScritto(const QString& testo)
{
    return testo.isEmpty() ? std::nullopt : std::optional<QString>(testo);
}

} // namespace

QStringList tipiDiVoce()
{
    return {QStringLiteral("env"),        QStringLiteral("chiave API"),  QStringLiteral("token"),
            QStringLiteral("account"),    QStringLiteral("password"),    QStringLiteral("service account"),
            QStringLiteral("keystore"),   QStringLiteral("certificato"), QStringLiteral("chiave di firma"),
            QStringLiteral("chiave SSH"), QStringLiteral("segreto")};
}

std::optional<QString> progettoDellaRaccolta(const QString& raccolta)
{
    // At least one character must follow the word and its space, so "Progetto" alone is no
    // project. Unicode matching lets a no-break space count as a space.
    static const QRegularExpression progetto(QStringLiteral("^progetto\\s+(.+)$"),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression spazi(QStringLiteral("\\s+"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = progetto.match(raccolta.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    // Runs of spaces become one hyphen: "Progetto Alfa   Beta" gives "alfa-beta".
    return m.captured(1).trimmed().toLower().replace(spazi, QStringLiteral("-"));
}

QString nomeComposto(const ModuloNuova& m)
{
    return componiNome(m.doveGira, m.paroleChiave, progettoDellaRaccolta(m.raccolta).value_or(QString()),
                       m.servizio, m.tipo, m.uso);
}

QString noteComposte(const ModuloNuova& m)
{
    return componiNote(m.copie, m.doveSiCambia, m.aCosaServe);
}

std::optional<QString> problemaNuova(const ModuloNuova& m, const QStringList& tuttiINomi)
{
    // An item of type "env" may do without a service.
    if (m.servizio.trimmed().isEmpty() && m.tipo != QLatin1String("env"))
        return QStringLiteral("scrivi il servizio");
    if (m.aCosaServe.trimmed().isEmpty())
        return QStringLiteral("scrivi a cosa serve: chi approva lo legge nella notifica");
    const QString nome = nomeComposto(m);
    if (auto vietato = nomeVietato(nome))
        return vietato;
    return handleInUso(nome, tuttiINomi);
}

NuovaVoce esitoNuova(const ModuloNuova& m)
{
    // Filled by position, so the order must follow NuovaVoce's fields. The value is not trimmed,
    // since blanks may belong to a password; doveSiCambia goes both into the notes and, trimmed,
    // into the address.
    return {m.raccolta,          nomeComposto(m),
            noteComposte(m),     seScritto(m.utente.trimmed()),
            seScritto(m.valore), seScritto(m.doveSiCambia.trimmed())};
}

} // namespace serrapasso
