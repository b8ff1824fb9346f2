/*
 * Chooses the name a device gets by default and looks up the login name of the running account.
 * nomePredefinito does no lookup itself: it works only on the sources its caller has put in
 * FontiNome.
 */
#include "nome_predefinito.h"

#include <QtGlobal>
#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#include <vector>
#endif

namespace serrapasso {

QString nomePredefinito(const FontiNome& fonti)
{
    QString chi;
    for (const std::optional<QString>& fonte :
         {fonti.persona, fonti.email, fonti.username, fonti.user, std::optional<QString>(fonti.accesso)}) {
        // The part that names: "@dominio" alone names nobody either.
        const QString parte = fonte.value_or(QString()).section(QLatin1Char('@'), 0, 0).trimmed();
        if (!parte.isEmpty()) {
            // With a blank persona and the email "ufficio@dominio", the loop stops here with
            // "ufficio".
            chi = parte;
            break;
        }
    }
    return QStringLiteral("PC di ") + chi + QStringLiteral(" (") + fonti.host + QLatin1Char(')');
}

QString nomeAccesso()
{
#ifdef Q_OS_UNIX
    long dimensione = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system states no limit, hence the fallback size. pw_name points
    // into this buffer, which must outlive the copy into a QString.
    std::vector<char> spazio(static_cast<size_t>(dimensione > 0 ? dimensione : 16384));
    passwd voce{};
    passwd* trovata = nullptr;
    // An account with no entry gives 0 and a null result, so both are tested.
    if (::getpwuid_r(::geteuid(), &voce, spazio.data(), spazio.size(), &trovata) == 0 && trovata)
        return QString::fromLocal8Bit(trovata->pw_name);
#endif
    return QString();
}

} // namespace serrapasso
