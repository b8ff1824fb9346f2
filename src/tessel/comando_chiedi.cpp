// tessel chiedi and tessel nomi: values of one item, or the catalog of names.

#include "chiesta.h"
#include "comandi.h"
#include "core/vault/catalogo.h"
#include "errore_tessel.h"
#include "formato.h"
#include "opzioni_comando.h"
#include "testo_esterno.h"

#include <cstdio>

namespace serrapasso {

namespace {

// Asks for the fields of one item, or for the catalog of names, and prints them. comandoChiedi and
// comandoNomi only parse their options; both then go through chiediEStampa, which checks the
// request, opens the host, waits for the values and writes them. concludiChiesta is the other way
// in, used when a wait is resumed, and takes fields and format from the stored context. Values go
// to standard output and remarks to standard error, so the output can be piped.
const QStringList formati{QStringLiteral("valore"), QStringLiteral("json"), QStringLiteral("env")};

QCommandLineOption opzioneEtichetta()
{
    return {QStringLiteral("etichetta"), QStringLiteral("A label for people, shown with the request."),
            QStringLiteral("TESTO")};
}

// Turns the JSON array of field names kept in a context back into the list formatta expects, in
// the same order.
QStringList listaDi(const Json& campi)
{
    QStringList lista;
    for (const Json& c : campi)
        lista.append(testoDi(c));
    return lista;
}

// Which name each text is asked by, on standard error: the catalog on
// standard output stays the names alone.
void direNomiTenuti(HostTessel& host, const std::optional<QString>& progetto)
{
    // Without a project the whole list of kept names is printed; with one, just the texts that
    // belong to it. The names pass through citato because they go to a terminal.
    for (const auto& [testo, nome] : host.archivio().nomiTenuti(host.genesi()))
        if (!progetto || Stato::progettoDellaVoce(testo) == progetto)
            std::fprintf(stderr, "tessel: %s si chiede come %s\n", qPrintable(citato(testo)),
                         qPrintable(citato(nome)));
}

// The parameters are taken by value because this is a coroutine: they are copied into its frame
// and stay valid across each co_await, where references to the caller's temporaries might not.
QCoro::Task<int> chiediEStampa(QString voce, QStringList campi, QString motivo, QString formato,
                               QString sessione, QString etichetta, std::optional<qint64> attesa)
{
    // Format and request are checked before the archive is opened, so a mistyped --formato is
    // reported at once instead of after a person has approved.
    controllaFormato(formato, formati);
    controllaChiesta(voce, campi, motivo);
    ArchivioHost archivio;
    const std::unique_ptr<HostTessel> host = co_await HostTessel::apri(&archivio);
    host->scegliSessione(sessione, etichetta);
    host->impostaAttesa(attesa);
    // What a resumed wait needs to print the same way. concludiChiesta reads the format from here,
    // along with the request's id, item and fields.
    const Json contesto{{"comando", "chiedi"}, {"formato", u8(formato)}};
    const ValoriVoce valori = co_await chiediValori(*host, voce, campi, motivo, contesto);
    const QByteArray uscita = formatta(valori.campi, campi, formato, valori.voce);
    // Written by length, so a zero byte inside a value does not cut it short, and nothing is added
    // after what formatta produced.
    std::fwrite(uscita.constData(), 1, static_cast<std::size_t>(uscita.size()), stdout);
    // Decided by the item asked, not by the command, so `tessel chiedi @nomi` follows the same
    // path as `tessel nomi`.
    if (eVoceNomi(voce))
        direNomiTenuti(*host, Stato::progettoDellaVoce(voce));
    co_return 0;
}

} // namespace

// Checks and opens the answer through valoriDellEsito, then prints it as the first command would
// have. It differs from chiediEStampa on an item that is gone: it cannot ask again under the
// original text, so it tells the person to do so.
QCoro::Task<int> concludiChiesta(HostTessel& host, Json contesto, Json esito)
{
    const QStringList campi = listaDi(membro(contesto, "campi"));
    const QString formato = testoDi(membro(contesto, "formato"));
    const ValoriVoce valori = co_await valoriDellEsito(host, testoDi(contesto["id"]),
                                                       testoDi(contesto["voce"]), campi, std::move(esito));
    if (valori.mancante)
        throw ErroreTessel(
            QStringLiteral("la voce chiesta non è più nel vault (rinominata o tolta): chiedi di "
                           "nuovo con tessel chiedi"));
    // "testo" is what was typed, valori.voce the item's own name. The pair is learned only after
    // the missing-item check above, so a name that no longer exists is not kept.
    if (const QString testo = testoDi(membro(contesto, "testo")); !testo.isEmpty())
        imparaNome(host, testo, valori.voce);
    // A context with no format falls back to "valore", the default of --formato.
    const QByteArray uscita =
        formatta(valori.campi, campi, formato.isEmpty() ? QStringLiteral("valore") : formato, valori.voce);
    std::fwrite(uscita.constData(), 1, static_cast<std::size_t>(uscita.size()), stdout);
    co_return 0;
}

QCoro::Task<int> comandoChiedi(QStringList argomenti)
{
    QCommandLineParser opzioni;
    opzioni.setApplicationDescription(
        QStringLiteral(
            "Ask the group for fields of a vault item. A person approves it on their device (or a\n"
            "permission in force answers at once); the values arrive sealed for this agent session only.\n\n"
            "Examples:\n"
            "  tessel chiedi sito/db --motivo \"run the migrations\"\n"
            "  tessel chiedi sito/smtp --campi username,password --formato env --motivo \"send the test "
            "mail\"\n"
            "Fields: username, password, uri, notes, totp, a custom field's name, or * for all custom "
            "fields.\n"
            "With --formato env, a field of * whose name would steer a shell (PATH, LD_*, IFS, …) is "
            "refused;\nask for it by name in --campi when it is really meant.\n") +
        QLatin1String(codiciDiUscita));
    opzioni.addPositionalArgument(QStringLiteral("VOCE"), QStringLiteral("The item's name, e.g. sito/db."));
    const QCommandLineOption motivo(QStringLiteral("motivo"),
                                    QStringLiteral("Why the agent needs it (required)."),
                                    QStringLiteral("TESTO"));
    const QCommandLineOption campi(QStringLiteral("campi"),
                                   QStringLiteral("Fields, comma-separated (password)."),
                                   QStringLiteral("a,b"), QStringLiteral("password"));
    const QCommandLineOption formato(QStringLiteral("formato"),
                                     QStringLiteral("valore, json or env (valore)."), QStringLiteral("F"),
                                     QStringLiteral("valore"));
    const QCommandLineOption sessione = opzioneSessione();
    const QCommandLineOption etichetta = opzioneEtichetta();
    const QCommandLineOption attendi = opzioneAttendi();
    opzioni.addOptions({motivo, campi, formato, sessione, etichetta, attendi});
    int codice = 0;
    if (!leggiOpzioni(opzioni, QStringLiteral("chiedi"), argomenti, codice))
        co_return codice;
    if (opzioni.positionalArguments().size() != 1 || opzioni.value(motivo).trimmed().isEmpty())
        throw ErroreTessel(QStringLiteral(
            "uso: tessel chiedi VOCE --motivo TESTO [--campi a,b] [--formato valore|json|env]"));
    // Blanks and empty parts are dropped: "username, password," gives two fields, "username" and
    // "password". A list of commas alone gives an empty one, which controllaChiesta receives as it
    // is.
    QStringList elenco;
    for (const QString& c : opzioni.value(campi).split(u','))
        if (!c.trimmed().isEmpty())
            elenco.append(c.trimmed());
    // The default of --campi is "password", so a plain `tessel chiedi sito/db` asks for that one
    // field.
    co_return co_await chiediEStampa(opzioni.positionalArguments().front(), elenco, opzioni.value(motivo),
                                     opzioni.value(formato), opzioni.value(sessione),
                                     opzioni.value(etichetta), secondiDiAttesa(opzioni, attendi));
}

// The catalog is requested like an ordinary item, with a name built from the project, so it needs
// no path of its own. Unlike comandoChiedi it has a default reason, and the format is fixed to
// "valore".
QCoro::Task<int> comandoNomi(QStringList argomenti)
{
    QCommandLineParser opzioni;
    opzioni.setApplicationDescription(
        QStringLiteral("List the names of the items this computer may ask for, of the whole group or of one "
                       "project.\n\n"
                       "Examples:\n"
                       "  tessel nomi\n"
                       "  tessel nomi sito\n") +
        QLatin1String(codiciDiUscita));
    opzioni.addPositionalArgument(QStringLiteral("[PROGETTO]"), QStringLiteral("Only this project's names."));
    const QCommandLineOption motivo(QStringLiteral("motivo"),
                                    QStringLiteral("Why (default: a short standard one)."),
                                    QStringLiteral("TESTO"), QStringLiteral("elenco dei nomi"));
    const QCommandLineOption sessione = opzioneSessione();
    const QCommandLineOption etichetta = opzioneEtichetta();
    const QCommandLineOption attendi = opzioneAttendi();
    opzioni.addOptions({motivo, sessione, etichetta, attendi});
    int codice = 0;
    if (!leggiOpzioni(opzioni, QStringLiteral("nomi"), argomenti, codice))
        co_return codice;
    const QStringList posizionali = opzioni.positionalArguments();
    if (posizionali.size() > 1)
        throw ErroreTessel(QStringLiteral("uso: tessel nomi [PROGETTO]"));
    // No argument gives "@nomi", the whole group; "sito" gives "sito/@nomi".
    const QString catalogo =
        posizionali.isEmpty() ? QStringLiteral("@nomi") : posizionali.front() + QStringLiteral("/@nomi");
    const QStringList nomi{QStringLiteral("nomi")}; // a catalog item has one field, "nomi"
    co_return co_await chiediEStampa(catalogo, nomi, opzioni.value(motivo), QStringLiteral("valore"),
                                     opzioni.value(sessione), opzioni.value(etichetta),
                                     secondiDiAttesa(opzioni, attendi));
}

} // namespace serrapasso
