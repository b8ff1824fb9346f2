// tessel: the agent's command-line tool (docs/tessel.md).

#include "comandi.h"
#include "errore_tessel.h"

#include <cstdio>
#include <QCoreApplication>

using namespace serrapasso;

namespace {

// main prints this whole text to stderr or stdout. The names in it and the literals compared in
// comando are kept in step by hand, so a command added or renamed changes in both places.
const char* aiuto =
    "tessel: let an agent use the group's secrets without the vault.\n\n"
    "  tessel abbina --postino URL --nome NOME [--persona EMAIL]   pair this computer\n"
    "  tessel chiedi VOCE --motivo TESTO [--campi a,b] [--formato valore|json|env]\n"
    "  tessel nomi [PROGETTO]                                      the names one may ask for\n"
    "  tessel esegui --voce VOCE[:CAMPO]=VAR --motivo TESTO -- COMANDO\n"
    "  tessel salva VOCE --raccolta NOME --campo NOME=FILE|- --motivo TESTO     store a new secret\n"
    "  tessel modifica VOCE --id-vault ID --password FILE|- --motivo TESTO      change an item\n"
    "  tessel proponi AZIONI.json --motivo TESTO                             propose group changes\n"
    "  tessel attendi ID                                      wait again for a request left pending\n\n"
    "Each command has --help with its exit codes: 0 done, 1 error, 2 refused, 3 nobody answered in\n"
    "time (esegui: the command's own code; 124-127 and 128+N are tessel's, see tessel esegui --help).\n";

// Picks the command by exact, case-sensitive comparison and passes its exit code through. The
// parameters are taken by value because a coroutine keeps its own copies in its frame, so they
// stay valid after the first suspension, when the caller's objects may be gone.
QCoro::Task<int> comando(QString nome, QStringList argomenti)
{
    if (nome == QLatin1String("abbina"))
        co_return co_await comandoAbbina(argomenti);
    if (nome == QLatin1String("chiedi"))
        co_return co_await comandoChiedi(argomenti);
    if (nome == QLatin1String("nomi"))
        co_return co_await comandoNomi(argomenti);
    if (nome == QLatin1String("esegui"))
        co_return co_await comandoEsegui(argomenti);
    if (nome == QLatin1String("salva"))
        co_return co_await comandoSalva(argomenti);
    if (nome == QLatin1String("modifica"))
        co_return co_await comandoModifica(argomenti);
    if (nome == QLatin1String("proponi"))
        co_return co_await comandoProponi(argomenti);
    if (nome == QLatin1String("attendi"))
        co_return co_await comandoAttendi(argomenti);
    // Thrown inside the coroutine, this is held by the task and raised again at the co_await in
    // esegui, which prints it and takes the exit code from the exception.
    throw ErroreTessel(QStringLiteral("comando sconosciuto: ") + nome + QStringLiteral(" (tessel --help)"));
}

// Runs the command on the loop and ends the program with its code; every
// failure ends as one line on stderr.
QCoro::Task<> esegui(QString nome, QStringList argomenti, int* codice)
{
    // esegui's own failures must not look like its command's exit codes.
    const int generico = nome == QLatin1String("esegui") ? codiciEsegui::errore : ErroreTessel::generico;
    // ErroreTessel has its own handler because it carries its own exit code, for instance 3 for a
    // wait that ran out. The other two handlers have no such code to use and fall back to
    // generico.
    try {
        *codice = co_await comando(nome, argomenti);
    } catch (const ErroreTessel& e) {
        std::fprintf(stderr, "tessel: %s\n", qPrintable(e.messaggio()));
        *codice = e.codice();
    } catch (const Errore& e) {
        std::fprintf(stderr, "tessel: %s\n", qPrintable(e.messaggio()));
        *codice = generico;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessel: %s\n", e.what());
        *codice = generico;
    }
    // Ends the loop that main enters with exec(). Before that loop runs this call has no effect,
    // which is why the code is also left in *codice.
    QCoreApplication::exit(*codice);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList argomenti = QCoreApplication::arguments().mid(1);
    // isEmpty() has to be tested first, since front() on an empty list is undefined. Only the
    // first argument is looked at, so `tessel chiedi --help` goes on to the command's own help.
    if (argomenti.isEmpty() || argomenti.front() == QLatin1String("--help") ||
        argomenti.front() == QLatin1String("-h")) {
        std::fputs(aiuto, argomenti.isEmpty() ? stderr : stdout);
        return argomenti.isEmpty() ? 1 : 0;
    }
    if (argomenti.front() == QLatin1String("--version")) {
        std::puts("tessel " SERRAPASSO_VERSIONE);
        return 0;
    }
    // The coroutine writes here through a pointer, so the variable has to live until exec()
    // returns.
    int codice = 1;
    // Takes the name off the list, so the command receives only what follows it.
    const QString nome = argomenti.takeFirst();
    // A QCoro task starts at once and runs up to its first real suspension, so it may already be
    // finished when this call returns.
    auto compito = esegui(nome, argomenti, &codice);
    // A command that failed before its first wait has already set the code.
    if (compito.isReady())
        return codice;
    return QCoreApplication::exec();
}
