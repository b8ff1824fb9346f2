// tessel esegui: runs a command with secrets in its environment only.

#include "chiesta.h"
#include "comandi.h"
#include "errore_tessel.h"
#include "opzioni_comando.h"

#include <QCoroProcess>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

namespace serrapasso {

QCoro::Task<int> comandoEsegui(QStringList argomenti)
{
    QCommandLineParser opzioni;
    opzioni.setApplicationDescription(QStringLiteral(
        "Run a command with secrets in its environment. The values go only to that command:\n"
        "never to this terminal, never on a command line. Exits with the command's exit code.\n\n"
        "Examples:\n"
        "  tessel esegui --voce sito/db=PGPASSWORD --motivo \"migrations\" -- ./manage.py migrate\n"
        "  tessel esegui --voce sito/smtp:username=SMTP_USER --voce sito/smtp:password=SMTP_PASS \\\n"
        "                --motivo \"test mail\" -- ./send-test-mail"));
    opzioni.addPositionalArgument(QStringLiteral("-- COMANDO"),
                                  QStringLiteral("The command and its arguments."));
    const QCommandLineOption voci(QStringLiteral("voce"),
                                  QStringLiteral("VOCE[:CAMPO]=VARIABILE (CAMPO: password when omitted)."),
                                  QStringLiteral("VOCE[:CAMPO]=VARIABILE"));
    const QCommandLineOption motivo(QStringLiteral("motivo"),
                                    QStringLiteral("Why the agent needs them (required)."),
                                    QStringLiteral("TESTO"));
    const QCommandLineOption sessione = opzioneSessione();
    opzioni.addOptions({voci, motivo, sessione});
    int codice = 0;
    if (!leggiOpzioni(opzioni, QStringLiteral("esegui"), argomenti, codice))
        co_return codice;
    QStringList comando = opzioni.positionalArguments();
    if (comando.isEmpty() || opzioni.values(voci).isEmpty() || opzioni.value(motivo).trimmed().isEmpty())
        throw ErroreTessel(
            QStringLiteral("uso: tessel esegui --voce VOCE[:CAMPO]=VARIABILE --motivo TESTO -- COMANDO"));

    // item → (field, variable) pairs: each item is asked once for all its fields.
    static const QRegularExpression forma(QStringLiteral("^(.+?)(?::([^:=]+))?=([A-Za-z_][A-Za-z0-9_]*)$"));
    QMap<QString, QList<std::pair<QString, QString>>> perVoce;
    for (const QString& v : opzioni.values(voci)) {
        const auto trovato = forma.match(v);
        if (!trovato.hasMatch())
            throw ErroreTessel(QStringLiteral("--voce vuole VOCE[:CAMPO]=VARIABILE, non ") + v);
        const QString campo =
            trovato.captured(2).isEmpty() ? QStringLiteral("password") : trovato.captured(2);
        perVoce[trovato.captured(1)].append({campo, trovato.captured(3)});
    }

    ArchivioHost archivio;
    const std::unique_ptr<HostTessel> host = co_await HostTessel::apri(&archivio);
    host->scegliSessione(opzioni.value(sessione), QString());
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    for (auto it = perVoce.cbegin(); it != perVoce.cend(); ++it) {
        QStringList campi;
        for (const auto& [campo, variabile] : it.value())
            if (!campi.contains(campo))
                campi.append(campo);
        const Json valori = co_await chiediValori(*host, it.key(), campi, opzioni.value(motivo));
        for (const auto& [campo, variabile] : it.value())
            ambiente.insert(variabile, testoDi(membro(valori, u8(campo).c_str())));
    }

    QProcess processo;
    processo.setProcessEnvironment(ambiente);
    processo.setProcessChannelMode(QProcess::ForwardedChannels);
    processo.setInputChannelMode(QProcess::ForwardedInputChannel);
    const QString programma = comando.takeFirst();
    processo.start(programma, comando);
    auto attesa = qCoro(processo);
    if (!co_await attesa.waitForStarted(-1))
        throw ErroreTessel(QStringLiteral("non riesco ad avviare ") + programma);
    co_await attesa.waitForFinished(-1);
    co_return processo.exitStatus() == QProcess::NormalExit ? processo.exitCode() : 128 + 9;
}

} // namespace serrapasso
