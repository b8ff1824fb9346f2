#include "lingua.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace serrapasso {

namespace {

// The language code alone, lower case: "it_IT", "it-CH", "IT" → "it".
QString codice(const QString& locale)
{
    return locale.section(u'-', 0, 0).section(u'_', 0, 0).trimmed().toLower();
}

bool supportata(const QString& c)
{
    return c == QLatin1String("en") || c == QLatin1String("it");
}

} // namespace

QString linguaScelta(const std::optional<QString>& impostata, const QStringList& preferite)
{
    if (impostata && supportata(codice(*impostata)))
        return codice(*impostata);
    for (const QString& p : preferite)
        if (supportata(codice(p)))
            return codice(p);
    return QStringLiteral("en");
}

bool caricaTraduzioniQt(QCoreApplication& app, const QString& lingua)
{
    if (lingua == QLatin1String("en"))
        return true;
    // Owned by the application: translators live as long as it does.
    auto* qt = new QTranslator(&app);
    if (!qt->load(QLocale(lingua), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}

} // namespace serrapasso
