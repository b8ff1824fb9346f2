/*
 * Holds the command-line handling that the commands share: two options, the check of the waiting
 * time, and the parse step with its help and errors. A command adds its options to the parser
 * first, then calls leggiOpzioni, and only when that returns true reads values, for instance
 * through secondiDiAttesa. Parse errors are printed here and reported by return value, while a bad
 * number is thrown as ErroreTessel.
 */
#include "opzioni_comando.h"

#include "errore_tessel.h"

#include <cstdio>

namespace serrapasso {

const char* const codiciDiUscita =
    "\nExit codes: 0 done, 1 error (nothing was decided), 2 refused by a person, 3 nobody answered in\n"
    "time or --attendi ran out (the request's id is on stderr; tessel attendi ID waits again).\n";

QCommandLineOption opzioneSessione()
{
    return {
        QStringLiteral("sessione"),
        QStringLiteral("The agent session (default: $TESSEL_SESSIONE, the agent's session, this terminal)."),
        QStringLiteral("ID")};
}

QCommandLineOption opzioneAttendi()
{
    return {QStringLiteral("attendi"),
            QStringLiteral("Wait at most this many seconds for an answer (default: until the request "
                           "expires)."),
            QStringLiteral("SECONDI")};
}

std::optional<qint64> secondiDiAttesa(const QCommandLineParser& opzioni, const QCommandLineOption& attendi)
{
    // Not given is kept apart from any number, so the caller can apply its own default.
    if (!opzioni.isSet(attendi))
        return std::nullopt;
    bool ok = false;
    const qint64 secondi = opzioni.value(attendi).toLongLong(&ok);
    // ok is false for empty text, non-digits and values too big for 64 bits. Of the numbers, 0 and
    // 90001 are refused, 1 and 90000 (25 hours) pass.
    if (!ok || secondi < 1 || secondi > 90'000)
        throw ErroreTessel(QStringLiteral("--attendi vuole un numero di secondi da 1 a 90000"));
    return secondi;
}

bool leggiOpzioni(QCommandLineParser& opzioni, const QString& comando, const QStringList& argomenti,
                  int& codice)
{
    const QCommandLineOption aiuto({QStringLiteral("h"), QStringLiteral("help")},
                                   QStringLiteral("Show this help."));
    opzioni.addOption(aiuto);
    // parse() expects the program name in first place, so "tessel chiedi" fills that slot. Unlike
    // process(), it does not end the program by itself. An unknown option wins over --help: both
    // together give the error and code 1.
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
