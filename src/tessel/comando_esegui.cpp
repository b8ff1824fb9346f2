// tessel esegui: runs a command with secrets in its environment only.

#include "chiesta.h"
#include "comandi.h"
#include "errore_tessel.h"
#include "opzioni_comando.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <QFile>
#include <QMap>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <unistd.h>
#include <vector>

namespace serrapasso {

namespace {

// Fetches secrets and then replaces this process with the requested command, which finds them in
// its environment. comandoEsegui wraps the inner esegui to move tessel's own outcomes to high exit
// codes, away from those the command may return. esegui groups the --voce options by item, checks
// all the requests, asks for the items one after another, fills the environment and hands over to
// diventa. diventa does not return: either the command takes over the process or an exception
// reports why it could not start.
const char* const codiciEsegui =
    "\nExit codes: the command's own; when the command did not run, 124 nobody answered in time or\n"
    "--attendi ran out, 125 refused by a person, 126 any other error of tessel or a command that\n"
    "cannot be run, 127 a command not found; a command ended by signal N is 128+N, as shells say.\n";

// Becomes the command, as env does: its exit code and its signals are the
// caller's to see, and nothing of tessel (the values included) stays in memory.
[[noreturn]] void diventa(const QStringList& comando, const QProcessEnvironment& ambiente)
{
    // testi and righe own the bytes; argv and envp hold bare pointers into them. The owners must
    // therefore stay alive and unchanged until execvpe, which is why the pointers are collected in
    // a second pass.
    std::vector<QByteArray> testi;
    for (const QString& a : comando)
        testi.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& t : testi)
        argv.push_back(t.data());
    // execvpe finds the end of both arrays by their null pointer.
    argv.push_back(nullptr);
    std::vector<QByteArray> righe;
    for (const QString& riga : ambiente.toStringList())
        righe.push_back(riga.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& r : righe)
        envp.push_back(r.data());
    envp.push_back(nullptr);
    // A successful exec discards the stdio buffers with the rest of the process, so text still
    // waiting in them would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    ::execvpe(argv[0], argv.data(), envp.data());
    // Reached only when execvpe failed. errno is copied first, because building the message may
    // overwrite it.
    const int errore = errno;
    // ENOENT gives "not found", other causes such as a missing execute permission the general
    // error. In codiciEsegui::errore the name before :: is looked up among scopes, so it does not
    // clash with the help text of the same name.
    throw ErroreTessel(QStringLiteral("non riesco ad avviare ") + comando.front() + QStringLiteral(": ") +
                           QString::fromLocal8Bit(std::strerror(errore)),
                       errore == ENOENT ? codiciEsegui::nonTrovato : codiciEsegui::errore);
}

QCoro::Task<int> esegui(QStringList argomenti);

} // namespace

QCoro::Task<int> comandoEsegui(QStringList argomenti)
{
    // The command's own codes pass through, so tessel's own outcomes move
    // out of their way.
    try {
        // A normal return means that leggiOpzioni ended the run, since otherwise diventa replaces
        // the process or throws. Its nonzero codes are folded into the general error.
        const int codice = co_await esegui(std::move(argomenti));
        co_return codice == 0 ? 0 : codiciEsegui::errore;
    } catch (const ErroreTessel& e) {
        // Refusal and expiry get their own codes. Codes already in the high range, such as
        // diventa's "not found", pass unchanged, and lower ones become the general error. Without
        // the third case a missing command would be reported as 126 instead of 127.
        const int codice = e.codice() == ErroreTessel::rifiutata ? codiciEsegui::rifiutata
                           : e.codice() == ErroreTessel::scaduta ? codiciEsegui::scaduta
                           : e.codice() >= codiciEsegui::scaduta ? e.codice()
                                                                 : codiciEsegui::errore;
        throw ErroreTessel(e.messaggio(), codice);
    } catch (const Errore& e) {
        throw ErroreTessel(e.messaggio(), codiciEsegui::errore);
    }
}

namespace {

QCoro::Task<int> esegui(QStringList argomenti)
{
    QCommandLineParser opzioni;
    opzioni.setApplicationDescription(
        QStringLiteral(
            "Run a command with secrets in its environment. The values go only to that command:\n"
            "never to this terminal, never on a command line. Exits with the command's exit code.\n\n"
            "Examples:\n"
            "  tessel esegui --voce sito/db=PGPASSWORD --motivo \"migrations\" -- ./manage.py migrate\n"
            "  tessel esegui --voce sito/smtp:username=SMTP_USER --voce sito/smtp:password=SMTP_PASS \\\n"
            "                --motivo \"test mail\" -- ./send-test-mail\n") +
        QLatin1String(codiciEsegui));
    opzioni.addPositionalArgument(QStringLiteral("-- COMANDO"),
                                  QStringLiteral("The command and its arguments."));
    const QCommandLineOption voci(QStringLiteral("voce"),
                                  QStringLiteral("VOCE[:CAMPO]=VARIABILE (CAMPO: password when omitted)."),
                                  QStringLiteral("VOCE[:CAMPO]=VARIABILE"));
    const QCommandLineOption motivo(QStringLiteral("motivo"),
                                    QStringLiteral("Why the agent needs them (required)."),
                                    QStringLiteral("TESTO"));
    const QCommandLineOption sessione = opzioneSessione();
    const QCommandLineOption attendi = opzioneAttendi();
    opzioni.addOptions({voci, motivo, sessione, attendi});
    int codice = 0;
    if (!leggiOpzioni(opzioni, QStringLiteral("esegui"), argomenti, codice))
        co_return codice;
    QStringList comando = opzioni.positionalArguments();
    if (comando.isEmpty() || opzioni.values(voci).isEmpty() || opzioni.value(motivo).trimmed().isEmpty())
        throw ErroreTessel(
            QStringLiteral("uso: tessel esegui --voce VOCE[:CAMPO]=VARIABILE --motivo TESTO -- COMANDO"));

    // item → (field, variable) pairs: each item is asked once for all its fields.
    static const QRegularExpression forma(QStringLiteral("^(.+?)(?::([^:=]+))?=([A-Za-z_][A-Za-z0-9_]*)$"));
    // QMap keeps its keys sorted, so items are asked in name order, not in the order of the
    // command line.
    QMap<QString, QList<std::pair<QString, QString>>> perVoce;
    for (const QString& v : opzioni.values(voci)) {
        const auto trovato = forma.match(v);
        if (!trovato.hasMatch())
            throw ErroreTessel(QStringLiteral("--voce vuole VOCE[:CAMPO]=VARIABILE, non ") + v);
        const QString campo = trovato.captured(2).trimmed().isEmpty() ? QStringLiteral("password")
                                                                      : trovato.captured(2).trimmed();
        perVoce[trovato.captured(1)].append({campo, trovato.captured(3)});
    }

    // A separate pass over all the items before the first request: a mistake in the last --voce
    // must not surface after people have approved the earlier ones.
    for (auto it = perVoce.cbegin(); it != perVoce.cend(); ++it) {
        QStringList campi;
        for (const auto& [campo, variabile] : it.value())
            campi.append(campo);
        campi.removeDuplicates();
        controllaChiesta(it.key(), campi, opzioni.value(motivo));
    }

    ArchivioHost archivio;
    const std::unique_ptr<HostTessel> host = co_await HostTessel::apri(&archivio);
    host->scegliSessione(opzioni.value(sessione), QString());
    host->impostaAttesa(secondiDiAttesa(opzioni, attendi));
    // Starts from tessel's own environment, so the command inherits it; a variable named in --voce
    // replaces an inherited one.
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    for (auto it = perVoce.cbegin(); it != perVoce.cend(); ++it) {
        QStringList campi;
        // A field wanted in two variables is requested once, while the loop below still fills
        // both: "x:username=A" and "x:username=B" make one field and two insertions.
        for (const auto& [campo, variabile] : it.value())
            if (!campi.contains(campo))
                campi.append(campo);
        // Not resumable: the command would have to be given again anyway.
        const Json valori =
            (co_await chiediValori(*host, it.key(), campi, opzioni.value(motivo), Json())).campi;
        for (const auto& [campo, variabile] : it.value())
            ambiente.insert(variabile, testoDi(membro(valori, u8(campo).c_str())));
    }

    diventa(comando, ambiente);
}

} // namespace

} // namespace serrapasso
