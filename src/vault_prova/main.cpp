// vault-prova: a Bitwarden-compatible vault server for tests and demos.

#include "archivio_vault.h"
#include "seminatore.h"
#include "server_vault.h"
#include "servizi/avvio_server.h"
#include "servizi/opzioni_limiti.h"

#include <cstdio>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace serrapasso;

namespace {

int fallisci(const QString& messaggio)
{
    std::fprintf(stderr, "vault-prova: %s\n", qPrintable(messaggio));
    return 1;
}

// Serves both the `semina` command and the `--semina` option. Nothing is caught here: invalid
// JSON, or a description that semina refuses, reaches main as an exception, which prints it and
// exits with 1.
void seminaDaFile(ArchivioVault& archivio, const QString& percorso)
{
    const QByteArray testo = leggiFile(percorso);
    const Json descrizione = leggiJsonOScarta(testo);
    // A parse failure arrives as a discarded value, not as an exception, so it has to be tested
    // before the value is used.
    if (descrizione.is_discarded())
        throw std::runtime_error(percorso.toStdString() + " non è JSON valido");
    semina(archivio, descrizione);
}

} // namespace

// Parses the options and opens the archive, then either seeds and leaves, or serves after an
// optional seed. The archive is declared before the server, which holds a reference to it, and is
// therefore destroyed after it.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vault-prova"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SERRAPASSO_VERSIONE));

    QCommandLineParser opzioni;
    opzioni.setApplicationDescription(
        QStringLiteral("A Bitwarden-compatible vault server for tests and demos.\n\n"
                       "  vault-prova --dati DIR [--porta N] [--semina FILE]   serve (and seed first)\n"
                       "  vault-prova semina FILE --dati DIR                   only seed\n\n"
                       "Example: vault-prova --dati /tmp/vault --porta 8088 --semina demo/vault.json"));
    opzioni.addHelpOption();
    opzioni.addVersionOption();
    opzioni.addPositionalArgument(QStringLiteral("comando"), QStringLiteral("\"semina FILE\" to only seed"));
    const QCommandLineOption dati(QStringLiteral("dati"), QStringLiteral("Data folder."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption indirizzo(QStringLiteral("indirizzo"),
                                       QStringLiteral("Address to listen on (127.0.0.1)."),
                                       QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption porta(QStringLiteral("porta"), QStringLiteral("Port; 0 picks a free one."),
                                   QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption seme(QStringLiteral("semina"), QStringLiteral("Seed from this JSON file first."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption pascal(QStringLiteral("pascal"),
                                    QStringLiteral("Answer with keys in Pascal case."));
    const QCommandLineOption durata(QStringLiteral("durata-token"),
                                    QStringLiteral("Access token lifetime (3600)."),
                                    QStringLiteral("SECONDI"), QStringLiteral("3600"));
    const QCommandLineOption codici(
        QStringLiteral("codici"), QStringLiteral("Folder for e-mailed login codes."), QStringLiteral("DIR"));
    const QCommandLineOption certificato(QStringLiteral("tls-cert"), QStringLiteral("TLS certificate (PEM)."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption chiave(QStringLiteral("tls-chiave"), QStringLiteral("TLS private key (PEM)."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption registro(QStringLiteral("registro"),
                                      QStringLiteral("Print every request on stderr."));
    opzioni.addOptions({dati, indirizzo, porta, seme, pascal, durata, codici, certificato, chiave, registro});
    const OpzioniLimiti opzioniLimiti;
    // These options must be registered before process(), which ends the program on an option it
    // does not know. It also ends it for --help and --version, so the code below does not run in
    // those cases.
    opzioniLimiti.aggiungiA(opzioni);
    opzioni.process(app);

    try {
        // The default folder is derived from the application name, so setApplicationName must
        // already have run.
        const QString cartella = opzioni.isSet(dati)
                                     ? opzioni.value(dati)
                                     : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (!QDir().mkpath(cartella))
            return fallisci(QStringLiteral("non riesco a creare ") + cartella);
        ArchivioVault archivio(cartella + QStringLiteral("/vault.sqlite"));

        const QStringList posizionali = opzioni.positionalArguments();
        // Positional words are accepted in one shape only: `semina` and a file. With `semina`
        // alone the size is 1 and the command is refused. This branch returns before the
        // `--semina` option is looked at.
        if (!posizionali.isEmpty()) {
            if (posizionali.size() != 2 || posizionali[0] != QLatin1String("semina"))
                return fallisci(QStringLiteral("comando sconosciuto; vedi --help"));
            seminaDaFile(archivio, posizionali[1]);
            return 0;
        }
        // Seeding finishes before this process starts to listen, so its clients do not meet a
        // half-filled vault, and a seed that throws prevents the start.
        if (opzioni.isSet(seme))
            seminaDaFile(archivio, opzioni.value(seme));

        OpzioniVault scelte;
        scelte.pascal = opzioni.isSet(pascal);
        scelte.durataToken = opzioni.value(durata).toLongLong();
        scelte.cartellaCodici = opzioni.value(codici);
        scelte.registro = opzioni.isSet(registro);
        ServerVault server(archivio, scelte);
        std::optional<QSslConfiguration> tls;
        if (opzioni.isSet(certificato) || opzioni.isSet(chiave))
            tls = configurazioneTls(opzioni.value(certificato), opzioni.value(chiave));
        LimitiConnessioni base;
        // 16 << 20 is 16 × 1,048,576 = 16,777,216. It is set before leggi, which receives this
        // base together with the parsed options.
        base.corpoMassimo = 16 << 20; // imports and attachments of a test vault
        const LimitiConnessioni limiti = opzioniLimiti.leggi(opzioni, base);
        ascolta(server, "vault-prova", opzioni.value(indirizzo), portaDi(opzioni.value(porta)), tls, limiti);
        // archivio and server are locals of this block, and exec() returns only when the event
        // loop ends, so both stay valid while requests are served.
        return QCoreApplication::exec();
    } catch (const std::exception& e) {
        // seminaDaFile builds its message with toStdString(), which yields UTF-8, hence fromUtf8
        // here to keep accents such as the one in "non è JSON valido".
        return fallisci(QString::fromUtf8(e.what()));
    }
}
