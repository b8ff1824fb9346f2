// postino: the group relay.

#include "archivio_postino.h"
#include "cartella_dati.h"
#include "postino.h"
#include "registro_postino.h"
#include "server_postino.h"
#include "servizi/avvio_server.h"
#include "servizi/opzioni_limiti.h"

#include <cstdio>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>

using namespace serrapasso;

namespace {

// Returns the exit code, so that main can report and leave in a single return statement.
int fallisci(const QString& messaggio)
{
    std::fprintf(stderr, "postino: %s\n", qPrintable(messaggio));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt's own event dispatcher rather than GLib's: a relay holds hundreds of
    // sockets, and GLib's drops a socket's write notifier, after every write,
    // by walking a list of all of them (bench-postino: 2-6% more requests a
    // second, measured side by side).
    qputenv("QT_NO_GLIB", "1");
    // The environment variable has to be set before this line, because Qt picks its event
    // dispatcher while the application object is being built.
    QCoreApplication app(argc, argv);
    // The name is part of the path that AppDataLocation gives below, so changing it would move the
    // default data folder and leave an existing ledger behind.
    QCoreApplication::setApplicationName(QStringLiteral("postino"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SERRAPASSO_VERSIONE));

    QCommandLineParser opzioni;
    opzioni.setApplicationDescription(QStringLiteral(
        "The Serrapasso group relay: keeps the group's ledger, routes agents' requests to the approving\n"
        "devices and their sealed answers back, and serves release files. It never sees a secret.\n\n"
        "  postino [options]                          serve\n"
        "  postino fissa-genesi KEY [--dati DIR]      pin the key of the group's first device\n"
        "  postino --dati DIR -- fissa-genesi KEY     the same, for a key that starts with \"-\"\n\n"
        "Examples:\n"
        "  postino --gruppo \"Studio Rossi\" --vault https://vault.example --porta 8443 \\\n"
        "          --tls-cert cert.pem --tls-chiave key.pem\n"
        "  postino fissa-genesi 3q2-7wAbc…   (the key the set-up screen of the first device shows)"));
    opzioni.addHelpOption();
    opzioni.addVersionOption();
    opzioni.addPositionalArgument(QStringLiteral("comando"),
                                  QStringLiteral("\"fissa-genesi KEY\" to pin the genesis key and exit"));
    const QCommandLineOption indirizzo(QStringLiteral("indirizzo"),
                                       QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                       QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption porta(QStringLiteral("porta"),
                                   QStringLiteral("Port (default 8470; 0 picks a free one)."),
                                   QStringLiteral("N"), QStringLiteral("8470"));
    const QCommandLineOption dati(
        QStringLiteral("dati"), QStringLiteral("Data folder (default: the user's data folder for postino)."),
        QStringLiteral("DIR"));
    const QCommandLineOption gruppo(
        QStringLiteral("gruppo"),
        QStringLiteral("Group name shown to new devices (default: the genesis name)."),
        QStringLiteral("NOME"));
    const QCommandLineOption vault(QStringLiteral("vault"),
                                   QStringLiteral("Address of the vault server the group uses."),
                                   QStringLiteral("URL"));
    const QCommandLineOption rilasci(
        QStringLiteral("rilasci"), QStringLiteral("Folder served under /scarica/ (versioni.json and files)."),
        QStringLiteral("DIR"));
    const QCommandLineOption certificato(QStringLiteral("tls-cert"),
                                         QStringLiteral("TLS certificate (PEM); serve HTTPS and WSS."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption chiave(QStringLiteral("tls-chiave"), QStringLiteral("TLS private key (PEM)."),
                                    QStringLiteral("FILE"));
    // The parser yields these defaults when the option is absent, and they are copied over those
    // of OpzioniPostino further down. A new default therefore has to be changed here too; changing
    // the struct alone has no effect on this program.
    const QCommandLineOption durataRichieste(
        QStringLiteral("durata-richieste"),
        QStringLiteral("Seconds a request, store or amend waits for a device (default 600)."),
        QStringLiteral("SECONDI"), QStringLiteral("600"));
    const QCommandLineOption durataProposte(QStringLiteral("durata-proposte"),
                                            QStringLiteral("Seconds a proposal waits (default 86400)."),
                                            QStringLiteral("SECONDI"), QStringLiteral("86400"));
    const QCommandLineOption durataAbbinamenti(
        QStringLiteral("durata-abbinamenti"),
        QStringLiteral("Seconds a pairing waits for confirmation (default 900)."), QStringLiteral("SECONDI"),
        QStringLiteral("900"));
    const QCommandLineOption pagina(QStringLiteral("pagina-registro"),
                                    QStringLiteral("Ledger records per page (default 500)."),
                                    QStringLiteral("N"), QStringLiteral("500"));
    const QCommandLineOption abbinamentiInAttesa(
        QStringLiteral("abbinamenti-in-attesa"),
        QStringLiteral("Pairings that may wait at once, from anywhere (default 100)."), QStringLiteral("N"),
        QStringLiteral("100"));
    // It has no default value on purpose of the code below: isSet on this option is what chooses
    // between PostgreSQL and the SQLite file.
    const QCommandLineOption archivio(
        QStringLiteral("archivio"),
        QStringLiteral("Keep the group on PostgreSQL, shared with other relay processes of the group:\n"
                       "postgresql://[user@]host[:port]/database[?sslmode=…]. The password is best\n"
                       "left to PGPASSWORD or ~/.pgpass. Default: SQLite in the data folder."),
        QStringLiteral("URL"));
    const QCommandLineOption istanza(
        QStringLiteral("istanza"),
        QStringLiteral("With --archivio: the group's name in the database, its schema (default postino)."),
        QStringLiteral("NOME"), QStringLiteral("postino"));
    const QCommandLineOption processo(
        QStringLiteral("processo"),
        QStringLiteral("With --archivio: this process among the group's relays (default host:pid)."),
        QStringLiteral("NOME"));
    // An option left out of this list would be refused as unknown when the command line is parsed,
    // even though its object exists.
    opzioni.addOptions({archivio, istanza, processo, indirizzo, porta, dati, gruppo, vault, rilasci,
                        certificato, chiave, durataRichieste, durataProposte, durataAbbinamenti, pagina,
                        abbinamentiInAttesa});
    // The connection limits bring their own options. They must be added before the parsing below,
    // and the same object reads them back once the base limits are known.
    const OpzioniLimiti opzioniLimiti;
    opzioniLimiti.aggiungiA(opzioni);
    // For --help, --version or an unknown option this call ends the process itself, so nothing
    // below runs and no data folder is created.
    opzioni.process(app);

    // Set-up errors are thrown as exceptions from many places; the handler at the end turns each
    // std::exception into one line on stderr and exit code 1.
    try {
        const QString cartella = opzioni.isSet(dati)
                                     ? opzioni.value(dati)
                                     : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // The folder is prepared before the kind of archive is looked at, so it is needed with
        // PostgreSQL as well.
        preparaCartellaDati(cartella);
        // Checked before the archive is opened, because ArchivioPostino takes the address and the
        // SQLite path through the same parameter.
        if (opzioni.isSet(archivio) && !BancaDati::indirizzoPostgres(opzioni.value(archivio)))
            return fallisci(QStringLiteral("--archivio vuole un indirizzo postgresql://…"));
        const QString fileSqlite = QDir(cartella).filePath(QStringLiteral("postino.sqlite"));
        // With PostgreSQL the SQLite file is not used, so it is not prepared either.
        if (!opzioni.isSet(archivio))
            preparaFileDati(fileSqlite);
        ArchivioPostino archivioPostino(opzioni.isSet(archivio) ? opzioni.value(archivio) : fileSqlite,
                                        opzioni.value(istanza));

        // The command is handled after the archive is open, since the pinned key is stored there,
        // and before any server object exists: pinning never opens a port.
        const QStringList posizionali = opzioni.positionalArguments();
        if (!posizionali.isEmpty()) {
            // Exactly two words are accepted. "fissa-genesi" without a key, or with a third word
            // after it, ends with the same message as an unknown command.
            if (posizionali.size() != 2 || posizionali[0] != QLatin1String("fissa-genesi"))
                return fallisci(QStringLiteral("comando sconosciuto; vedi --help"));
            RegistroPostino::fissaGenesi(archivioPostino, posizionali[1].trimmed());
            std::printf("genesi fissata: %s\n", qPrintable(posizionali[1].trimmed()));
            return 0;
        }

        // Fields not assigned below keep the defaults of the struct, such as 20 open requests per
        // host, a longest wait of 60 seconds and a body limit of 4 MiB.
        OpzioniPostino scelte;
        scelte.nomeGruppo = opzioni.value(gruppo);
        scelte.vault = opzioni.value(vault);
        scelte.cartellaRilasci = opzioni.value(rilasci);
        // The process id keeps two relays on one machine apart: process 4242 on a host called alfa
        // becomes alfa:4242.
        scelte.processo = opzioni.isSet(processo) ? opzioni.value(processo)
                                                  : QSysInfo::machineHostName() + u':' +
                                                        QString::number(QCoreApplication::applicationPid());
        scelte.durataRichiesta = positivo(opzioni, durataRichieste);
        scelte.durataProposta = positivo(opzioni, durataProposte);
        scelte.durataAbbinamento = positivo(opzioni, durataAbbinamenti);
        // The cap is applied while the value still has 64 bits, so the cast to int can't overflow:
        // 3000000000 becomes 100000.
        scelte.abbinamentiInAttesa =
            static_cast<int>(std::min<qint64>(positivo(opzioni, abbinamentiInAttesa), 100'000));
        // Capped in the same way: asking for 20000 records per page gives 5000, which bounds the
        // work and the size of one ledger answer.
        scelte.paginaRegistro = static_cast<int>(std::min<qint64>(positivo(opzioni, pagina), 5000));

        // Each envelope's signature is checked once, however often it comes back.
        Protocollo protocollo;
        // Attached before the protocol object is moved into Postino on the next line, which passes
        // it on to the ledger, the pending envelopes and the device sockets. The local object is
        // not to be used after that move.
        protocollo.usaMemoriaFirme(std::make_shared<MemoriaFirme>());
        // Archive, relay and server are declared in the order in which they depend on each other.
        // They are destroyed in reverse, so the server goes before the relay it was built on, and
        // the relay before its archive.
        Postino postino(archivioPostino, scelte, std::move(protocollo));
        ServerPostino server(postino);
        std::optional<QSslConfiguration> tls;
        // Either option alone is enough to ask for TLS, so a certificate given without its key
        // still reaches configurazioneTls, with an empty key path, rather than leaving tls unset.
        // With neither option tls stays empty.
        if (opzioni.isSet(certificato) || opzioni.isSet(chiave))
            tls = configurazioneTls(opzioni.value(certificato), opzioni.value(chiave));
        // These are the starting values for the limits; they have to be complete before leggi
        // combines them with the command line.
        LimitiConnessioni base;
        // The connection layer gets the same body limit as the relay's own options, so the two
        // can't drift apart.
        base.corpoMassimo = scelte.limiteCorpo;
        // A host's long poll waits at most attesaMassima for its answer; past that and a
        // margin the connection is stuck, whatever the HTTP layer thinks.
        base.rispostaMs = (scelte.attesaMassima + 15) * 1000;
        base.percorsoSocket = QString::fromLatin1(ServerPostino::percorsoSocket);
        const LimitiConnessioni limiti = opzioniLimiti.leggi(opzioni, base);
        // Listening starts inside the try block, so an exception raised while the address, port or
        // TLS set-up is handled still ends in the message and exit code below.
        ascolta(server, "postino", opzioni.value(indirizzo), portaDi(opzioni.value(porta)), tls, limiti);
        // Runs until the application is told to quit; the relay, its timer and its sockets do
        // their work from this event loop, and its result becomes the exit code.
        return QCoreApplication::exec();
    } catch (const std::exception& e) {
        return fallisci(QString::fromUtf8(e.what()));
    }
}
