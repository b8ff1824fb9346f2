#include "opzioni_comando.h"

#include <cstdio>

namespace serrapasso {

QCommandLineOption opzioneSessione()
{
    return {
        QStringLiteral("sessione"),
        QStringLiteral("The agent session (default: $TESSEL_SESSIONE, the agent's session, this terminal)."),
        QStringLiteral("ID")};
}

bool leggiOpzioni(QCommandLineParser& opzioni, const QString& comando, const QStringList& argomenti,
                  int& codice)
{
    const QCommandLineOption aiuto({QStringLiteral("h"), QStringLiteral("help")},
                                   QStringLiteral("Show this help."));
    opzioni.addOption(aiuto);
    if (!opzioni.parse(QStringList{QStringLiteral("tessel ") + comando} + argomenti)) {
        std::fprintf(stderr, "tessel %s: %s (see tessel %s --help)\n", qPrintable(comando),
                     qPrintable(opzioni.errorText()), qPrintable(comando));
        codice = 1;
        return false;
    }
    if (opzioni.isSet(aiuto)) {
        std::fputs(qPrintable(opzioni.helpText()), stdout);
        codice = 0;
        return false;
    }
    return true;
}

} // namespace serrapasso
