// tessel salva, modifica and proponi: new items, changed items and group
// changes, decided by a person on an approving device.

#include "comandi.h"
#include "core/nomi/nomi.h"
#include "core/proto/errore_protocollo.h"
#include "core/proto/limiti_richiesta.h"
#include "core/stato/limiti.h"
#include "core/stato/scritture.h"
#include "errore_tessel.h"
#include "formato.h"
#include "host_tessel.h"
#include "opzioni_comando.h"
#include "testo_esterno.h"

#include <cstdio>
#include <QFile>
#include <QStringDecoder>

namespace serrapasso {

namespace {

// Secret values come from files or stdin ("-"), never from the command line.
// A value is text in UTF-8, its one trailing line feed not part of it; bytes
// that are not UTF-8 are never altered: refused, or with --base64 every value
// is stored as the Base64 of its exact bytes.
class LettoreSegreti
{
public:
    // One reader serves a whole command: the object remembers that stdin was used, so a second
    // instance would not notice the repeat.
    explicit LettoreSegreti(bool base64 = false)
        : m_base64(base64)
    {}

    // Returns the text to store for one file, or for stdin when the name is "-". Both sources are
    // read with the same bound, then follow either the Base64 path or the text path.
    QString leggi(const QString& file)
    {
        QByteArray dati;
        if (file == QLatin1String("-")) {
            // The first read takes stdin's content, so a second "-" would quietly yield an empty
            // or partial secret.
            if (m_stdinUsato)
                throw ErroreTessel(QStringLiteral("lo standard input si legge una volta sola"));
            m_stdinUsato = true;
            QFile in;
            if (!in.open(stdin, QIODevice::ReadOnly))
                throw ErroreTessel(QStringLiteral("non riesco a leggere lo standard input"));
            // Two bytes beyond the limit are enough to tell the cases apart: a value of exactly
            // the limit plus its line feed is one byte over and passes after the chop, while a
            // longer one is still over the limit. An endless stream is not read to its end.
            dati = in.read(valoreMassimo + 2);
        } else {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                throw ErroreTessel(QStringLiteral("non riesco a leggere ") + file);
            dati = f.read(valoreMassimo + 2);
        }
        // Branches off before the line feed is removed, because Base64 has to preserve the exact
        // bytes.
        if (m_base64)
            return leggiBase64(dati, file);
        // One line feed goes, no more: "abc\n\n" is stored as "abc\n", and of "abc\r\n" the
        // carriage return stays.
        if (dati.endsWith('\n'))
            dati.chop(1);
        if (dati.size() > valoreMassimo)
            throw ErroreTessel(file + QStringLiteral(": valore troppo grande (al massimo 1.000.000 byte)"));
        // Stateless makes a sequence cut off at the end of the data count as an error, instead of
        // being held back for a next call that does not come.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The decoder works lazily: the conversion to QString does the decoding, so hasError() has
        // meaning only after this line.
        QString testo = utf8(dati);
        if (utf8.hasError())
            throw ErroreTessel(
                (file == QLatin1String("-") ? QStringLiteral("lo standard input") : file) +
                QStringLiteral(" non è testo UTF-8: per salvare quei byte così come sono usa --base64 "
                               "(il valore va nel vault in Base64)"));
        return testo;
    }

private:
    // The limit applies to the encoded text, which takes 4 characters for every 3 bytes: with a
    // limit of 1,000,000 a file of 750,000 bytes just fits, and one byte more gives 1,000,004 and
    // is refused. Input cut by the bounded read in leggi is over the limit too, so it cannot be
    // stored truncated.
    QString leggiBase64(const QByteArray& dati, const QString& file) const
    {
        const QByteArray codificato = dati.toBase64();
        if (codificato.size() > valoreMassimo)
            throw ErroreTessel(file + QStringLiteral(": valore troppo grande per il vault in Base64"));
        return QString::fromLatin1(codificato);
    }

    bool m_base64;
    bool m_stdinUsato = false;
};

// The secret values beside their public description. campi and password are meant for sealing;
// descrizioneCampi holds names and sizes, and goes into the part sent in clear. The two must not
// be swapped.
struct ValoriSegreti
{
    Json campi = Json::object();
    // Empty optional means --password was not given, which differs from a password read from an
    // empty file.
    std::optional<QString> password;
    Json descrizioneCampi = Json::array(); // [{"nome", "byte"}]
};

QCommandLineOption opzioneFormatoEsito()
{
    return {QStringLiteral("formato"), QStringLiteral("testo or json: how the outcome is printed (testo)."),
            QStringLiteral("F"), QStringLiteral("testo")};
}

const QStringList formatiEsito{QStringLiteral("testo"), QStringLiteral("json")};

// The outcome on stdout: a line for people, or one JSON object for scripts.
void stampaEsito(const QString& formato, const Json& json, const QString& riga)
{
    // dump() without an indent keeps the object on one line, so a script can read one outcome per
    // line.
    const QByteArray testo =
        formato == QLatin1String("json") ? QByteArray::fromStdString(json.dump()) : riga.toUtf8();
    std::fwrite(testo.constData(), 1, static_cast<std::size_t>(testo.size()), stdout);
    std::fputc('\n', stdout);
}

QCommandLineOption opzioneCampo()
{
    return {QStringLiteral("campo"),
            QStringLiteral("A custom field: NOME=FILE (FILE - for stdin); repeatable."),
            QStringLiteral("NOME=FILE")};
}

QCommandLineOption opzionePassword()
{
    return {QStringLiteral("password"), QStringLiteral("Read the password from FILE (- for stdin)."),
            QStringLiteral("FILE")};
}

// Reads the custom fields in command-line order and then the password, all with one reader.
// `--campo token=- --password -` therefore fails at the password, since stdin is already used.
ValoriSegreti leggiValori(const QCommandLineParser& opzioni, const QCommandLineOption& campo,
                          const QCommandLineOption& password, const QCommandLineOption& base64)
{
    LettoreSegreti lettore(opzioni.isSet(base64));
    ValoriSegreti v;
    for (const QString& c : opzioni.values(campo)) {
        // The first '=' separates name and file, so a path may contain more of them: "jks=a=b.jks"
        // reads "a=b.jks". The test covers both a missing '=' (-1) and an empty name (0).
        const qsizetype uguale = c.indexOf(u'=');
        if (uguale <= 0)
            throw ErroreTessel(QStringLiteral("--campo vuole NOME=FILE, non ") + c);
        const QString nome = c.left(uguale).trimmed();
        const QString valore = lettore.leggi(c.mid(uguale + 1));
        v.campi[u8(nome)] = u8(valore);
        // The size counts UTF-8 bytes, not QString characters: "è" counts 2. With --base64 it is
        // the size of the encoded text, so a 3-byte file is announced as 4.
        v.descrizioneCampi.push_back(Json{{"nome", u8(nome)}, {"byte", valore.toUtf8().size()}});
    }
    if (opzioni.isSet(password))
        v.password = lettore.leggi(opzioni.value(password));
    return v;
}

// Leaves the key out when the option was not given. For an amend that difference matters: an
// absent key leaves the value as it is, while an option given as empty text is sent as "".
void testoSePresente(Json& voce, const char* chiave, const QCommandLineParser& opzioni,
                     const QCommandLineOption& opzione)
{
    if (opzioni.isSet(opzione))
        voce[chiave] = u8(opzioni.value(opzione));
}

// The options store and amend share: what is in clear, the secret values, why.
struct OpzioniVoce
{
    QCommandLineOption utente{QStringLiteral("utente"), QStringLiteral("User name (in clear)."),
                              QStringLiteral("U")};
    QCommandLineOption uri{QStringLiteral("uri"), QStringLiteral("URI (in clear)."), QStringLiteral("URI")};
    QCommandLineOption note{QStringLiteral("note"), QStringLiteral("Notes (in clear)."),
                            QStringLiteral("TESTO")};
    QCommandLineOption motivo{QStringLiteral("motivo"), QStringLiteral("Why (required)."),
                              QStringLiteral("TESTO")};
    QCommandLineOption sessione = opzioneSessione();
    QCommandLineOption campo = opzioneCampo();
    QCommandLineOption password = opzionePassword();
    QCommandLineOption base64{QStringLiteral("base64"),
                              QStringLiteral("Store every value read as the Base64 of its exact bytes (for "
                                             "binary files: keystores, DER certificates, raw keys).")};
    QCommandLineOption formato = opzioneFormatoEsito();
    QCommandLineOption attendi = opzioneAttendi();

    // Must run before the command line is parsed, as the parser knows just the options added by
    // then. The same member objects are later used to look the values up.
    void aggiungi(QCommandLineParser& opzioni) const
    {
        opzioni.addOptions({utente, uri, note, motivo, sessione, campo, password, base64, formato, attendi});
    }

    // Reads the secret values and announces their sizes in the description.
    ValoriSegreti segreti(const QCommandLineParser& opzioni, Json& voce) const
    {
        ValoriSegreti valori = leggiValori(opzioni, campo, password, base64);
        // voce travels in clear, so it receives names and sizes while the values stay in the
        // returned object. Set even when no field was given, as an empty array.
        voce["campi"] = valori.descrizioneCampi;
        if (valori.password)
            voce["password_byte"] = valori.password->toUtf8().size();
        return valori;
    }

    // Copies the fields meant to be readable by the group into the description; what must stay
    // sealed goes through segreti instead.
    void inChiaro(const QCommandLineParser& opzioni, Json& voce) const
    {
        testoSePresente(voce, "utente", opzioni, utente);
        testoSePresente(voce, "uri", opzioni, uri);
        testoSePresente(voce, "note", opzioni, note);
    }
};

// The values sealed separately for each device that may approve the item,
// as this computer's own fold of the ledger says.
Json sigilli(const HostTessel& host, const Stato& stato, const QString& nome, const QString& id,
             const ValoriSegreti& valori)
{
    // The request's id is sealed along with the values, tying the seal's content to this one
    // request.
    Json sigillato{{"id", u8(id)}, {"campi", valori.campi}};
    if (valori.password)
        sigillato["password"] = u8(*valori.password);
    Json perDispositivo = Json::object();
    // When this computer may not ask for the item, the loop is skipped and the empty result leads
    // to the error below, the same one as when no device can approve.
    if (stato.hostPuoChiedere(host.chiave().pub(), nome)) {
        // The permission belongs to the person, the seal to the device: an approver with two
        // devices gets two seals, so either can open the values. Devices with no person in the
        // ledger are passed over.
        for (const auto& [pub, dispositivo] : stato.dispositivi()) {
            const Persona* persona = stato.personaDi(pub);
            if (persona && stato.puoApprovare(persona->email, nome))
                perDispositivo[u8(pub)] = u8(host.protocollo().sigillaPerDispositivo(sigillato, pub));
        }
    }
    if (perDispositivo.empty())
        throw ErroreTessel(QStringLiteral("nessun dispositivo può approvare «") + nome +
                           QStringLiteral("» per questo computer"));
    return perDispositivo;
}

// Checks who answered and that the result is this request's; says what
// happened; the exit code.
int esitoScrittura(const HostTessel& host, const Stato& stato, const Json& statoRelay, const QString& tipo,
                   const QString& id, const QString& nome, const QString& formato)
{
    // The signer is checked against the ledger for this item before the contents are read, so
    // nothing in the envelope is acted on until its origin has been established.
    const Json& busta = statoRelay["busta"];
    verificaFirmatario(stato, busta, nome);
    Json r;
    try {
        // The expected type is derived from the request's, "store-result" or "amend-result", so
        // the result of one kind cannot be taken for the other.
        r = host.protocollo().apri(busta, tipo + QStringLiteral("-result"));
    } catch (const ErroreProtocollo& e) {
        throw ErroreTessel(QStringLiteral("risposta non valida: ") + e.messaggio());
    }
    // A correctly signed result may still belong to an earlier request. The id inside the signed
    // content decides, not the relay's pairing of the two.
    if (testoDi(membro(r, "richiesta")) != id)
        throw ErroreTessel(QStringLiteral("esito di un'altra richiesta: scartato"));
    const QString esito = testoDi(membro(r, "esito"));
    const QString nota = testoDi(membro(r, "nota"));
    // A refusal has its own exit code, so that scripts can tell a person's no from a failure. The
    // note was written elsewhere and goes through citato before it reaches the terminal.
    if (esito == QLatin1String("rifiutata"))
        throw ErroreTessel(QStringLiteral("rifiutata") +
                               (nota.isEmpty() ? QString() : QStringLiteral(": ") + citato(nota)),
                           ErroreTessel::rifiutata);
    // Whatever is neither refused nor saved counts as a failure, including an outcome this code
    // does not know. The note explains it when there is one, otherwise the outcome itself is
    // shown.
    if (esito != QLatin1String("salvata"))
        throw ErroreTessel(QStringLiteral("non salvata: ") + citato(nota.isEmpty() ? esito : nota));
    // The four optional keys are present in each JSON outcome, null when the result lacks them or
    // holds something other than a string, so a script can rely on the same shape.
    Json json{{"esito", "salvata"}, {"richiesta", u8(id)}};
    for (const char* chiave : {"voce", "raccolta", "id_vault", "nota"})
        json[chiave] = membro(r, chiave).is_string() ? membro(r, chiave) : Json();
    stampaEsito(formato, json,
                QStringLiteral("salvata ") + citato(testoDi(membro(r, "voce"))) + QStringLiteral(" in ") +
                    citato(testoDi(membro(r, "raccolta"))) + QStringLiteral(" (id ") +
                    citato(testoDi(membro(r, "id_vault")), 64) + u')' +
                    (nota.isEmpty() ? QString() : QStringLiteral(": ") + citato(nota)));
    return 0;
}

// The core's own rules for what a store or an amend describes, checked here
// before anything is sent: every device would drop it.
void controllaVoce(const QString& tipo, const Json& voce)
{
    try {
        // Only a new item has its name checked against the forbidden ones; an amend names an item
        // that already exists. The ErroreTessel thrown here is not meant for the handler below,
        // which translates the core's protocol errors.
        if (tipo == QLatin1String("store")) {
            const VoceDaSalvare v = validaVoceStore(voce);
            if (const std::optional<QString> perche = nomeVietato(v.nome))
                throw ErroreTessel(*perche);
        } else {
            (void)validaVoceAmend(voce);
        }
    } catch (const ErroreProtocollo& e) {
        throw ErroreTessel(e.messaggio());
    }
}

// The common path of salva and modifica, with tipo "store" or "amend". Local checks come first,
// then the ledger is read, the values sealed and the envelope sent, and after the wait the result
// is judged by esitoScrittura. The parameters are by value because the coroutine suspends several
// times.
QCoro::Task<int> scrivi(QString tipo, QString nome, Json voce, ValoriSegreti valori, QString motivo,
                        QString sessione, QString formato, std::optional<qint64> attesa)
{
    controllaFormato(formato, formatiEsito);
    controllaVoce(tipo, voce);
    // Measured in UTF-8 bytes, so a reason with accented letters reaches the limit with fewer
    // characters.
    if (motivo.toUtf8().size() > motivoMassimo)
        throw ErroreTessel(QStringLiteral("--motivo troppo lungo (al massimo 1 KiB)"));
    ArchivioHost archivio;
    const std::unique_ptr<HostTessel> host = co_await HostTessel::apri(&archivio);
    host->scegliSessione(sessione, QString());
    host->impostaAttesa(attesa);
    // The state before sending decides where the item may go and which devices get a seal. It is
    // read again after the wait, so the two copies serve different moments.
    const Stato prima = co_await host->stato();
    if (tipo == QLatin1String("store")) {
        // A store names its own collection and can therefore be out of place. Finding out here
        // spares people a request that could not be carried out.
        if (const std::optional<QString> fuori =
                prima.storeFuoriPosto(host->chiave().pub(), nome, testoDi(membro(voce, "raccolta"))))
            throw ErroreTessel(*fuori);
    }
    const CoppiaBusta coppia = co_await host->coppiaSessione();
    // The same id goes into the request, the seals and the later comparison in esitoScrittura;
    // generating it twice would make the result look like another request's.
    const QString id = host->idNuovo();
    // The secret values enter the request through "sigilli" alone; "voce" carries names, sizes and
    // the fields in clear.
    const Json dati{{"id", u8(id)},
                    {"voce", voce},
                    {"sessione", host->bustaSessione(coppia)},
                    {"creata", host->protocollo().adesso()},
                    {"sigilli", sigilli(*host, prima, nome, id, valori)},
                    {"motivo", u8(motivo)}};
    const Json busta = host->protocollo().busta(tipo, dati, host->chiave());
    // What `tessel attendi` needs to finish the job: the command to dispatch on, the session to
    // choose again and the arguments of esitoScrittura. The values are left out, since the context
    // is kept on this computer and the ending does not need them.
    const Json contesto{{"comando", "scrittura"},
                        {"tipo", u8(tipo)},
                        {"nome", u8(nome)},
                        {"formato", u8(formato)},
                        {"sessione", u8(host->sessione())}};
    const Json esito = co_await host->inviaEAttendi(busta, std::nullopt, contesto);
    // A person may take long to decide, and devices or rights can change meanwhile. The signer is
    // judged by the ledger as it stands when the answer arrives.
    const Stato dopo = co_await host->stato();
    co_return esitoScrittura(*host, dopo, esito, tipo, id, nome, formato);
}

} // namespace

// The resumed form of the ending of scrivi: it reads the ledger anew and passes to esitoScrittura
// the type, id, name and format taken from the context.
QCoro::Task<int> concludiScrittura(HostTessel& host, Json contesto, Json esito)
{
    const Stato stato = co_await host.stato();
    co_return esitoScrittura(host, stato, esito, testoDi(contesto["tipo"]), testoDi(contesto["id"]),
                             testoDi(contesto["nome"]), testoDi(membro(contesto, "formato")));
}

// Builds the description of a new item and leaves checking and sending to scrivi. The collection
// is required here because the item does not exist yet and has to be placed somewhere.
QCoro::Task<int> comandoSalva(QStringList argomenti)
{
    QCommandLineParser opzioni;
    opzioni.setApplicationDescription(
        QStringLiteral(
            "Ask the group to store a new secret in the vault. The description travels in clear; the values\n"
            "are read from files or stdin (never the command line) and sealed for each approving device.\n\n"
            "Examples:\n"
            "  printf %s \"$TOKEN\" | tessel salva sito/api-token --raccolta \"Progetto sito\" \\\n"
            "      --campo token=- --motivo \"token created for the deploy\"\n"
            "  tessel salva sito/db --raccolta \"Progetto sito\" --utente app --password pw.txt --motivo "
            "\"new "
            "db\"\n"
            "  tessel salva sito/keystore --raccolta \"Progetto sito\" --campo jks=app.jks --base64 --motivo "
            "\"keystore\"\n"
            "Values must be UTF-8 text; a binary file needs --base64 (stored as its Base64, decode it after\n"
            "reading). --formato json prints the outcome as {\"esito\", \"richiesta\", \"voce\", "
            "\"raccolta\", "
            "\"id_vault\", \"nota\"}.\n") +
        QLatin1String(codiciDiUscita));
    opzioni.addPositionalArgument(QStringLiteral("VOCE"), QStringLiteral("The new item's name."));
    const QCommandLineOption raccolta(QStringLiteral("raccolta"), QStringLiteral("The vault collection."),
                                      QStringLiteral("NOME"));
    const QCommandLineOption tipo(QStringLiteral("tipo"), QStringLiteral("login or nota (login)."),
                                  QStringLiteral("T"), QStringLiteral("login"));
    const QCommandLineOption limite(
        QStringLiteral("limite"),
        QStringLiteral("The most that may be granted for it (an owner's item limit)."), QStringLiteral("L"));
    const OpzioniVoce comuni;
    opzioni.addOptions({raccolta, tipo, limite});
    comuni.aggiungi(opzioni);
    int codice = 0;
    if (!leggiOpzioni(opzioni, QStringLiteral("salva"), argomenti, codice))
        co_return codice;
    if (opzioni.positionalArguments().size() != 1 || !opzioni.isSet(raccolta) ||
        opzioni.value(comuni.motivo).trimmed().isEmpty())
        throw ErroreTessel(
            QStringLiteral("uso: tessel salva VOCE --raccolta NOME --motivo TESTO [--campo NOME=FILE] "
                           "[--password FILE]"));
    // simplified() trims the ends and turns inner runs of blanks into one space. The cleaned name
    // is used both in the description and for the approval rules, so the two cannot differ.
    const QString nome = opzioni.positionalArguments().front().simplified();
    Json voce{
        {"nome", u8(nome)}, {"raccolta", u8(opzioni.value(raccolta))}, {"tipo", u8(opzioni.value(tipo))}};
    // Adds "campi" and, with a password, "password_byte" to voce besides returning the values, so
    // it must run before voce is moved into scrivi.
    ValoriSegreti valori = comuni.segreti(opzioni, voce);
    comuni.inChiaro(opzioni, voce);
    testoSePresente(voce, "limite", opzioni, limite);
    co_return co_await scrivi(QStringLiteral("store"), nome, std::move(voce), std::move(valori),
                              opzioni.value(comuni.motivo), opzioni.value(comuni.sessione),
                              opzioni.value(comuni.formato), secondiDiAttesa(opzioni, comuni.attendi));
}

// Like comandoSalva, but the item is identified by its vault id as well as its name, and what is
// not given is left out of the description so that it keeps its value. That is why no option for a
// new value is required.
QCoro::Task<int> comandoModifica(QStringList argomenti)
{
    QCommandLineParser opzioni;
    opzioni.setApplicationDescription(
        QStringLiteral(
            "Ask the group to change an existing vault item (by its vault id and name): new field values "
            "and\n"
            "password from files or stdin, sealed for each approving device; user name, URI and notes in "
            "clear.\n"
            "Fields not named keep their values.\n\n"
            "Example:\n"
            "  printf %s \"$NEW\" | tessel modifica sito/db --id-vault 3f2a9c1d-… --password - --motivo "
            "\"rotated\"\n"
            "Values must be UTF-8 text; a binary file needs --base64. --formato json prints the outcome as "
            "JSON.\n") +
        QLatin1String(codiciDiUscita));
    opzioni.addPositionalArgument(QStringLiteral("VOCE"),
                                  QStringLiteral("The item's name, as in the vault."));
    const QCommandLineOption idVault(QStringLiteral("id-vault"),
                                     QStringLiteral("The item's id in the vault."), QStringLiteral("ID"));
    const QCommandLineOption raccolta(QStringLiteral("raccolta"),
                                      QStringLiteral("Its collection (shown only)."), QStringLiteral("NOME"));
    const OpzioniVoce comuni;
    opzioni.addOptions({idVault, raccolta});
    comuni.aggiungi(opzioni);
    int codice = 0;
    if (!leggiOpzioni(opzioni, QStringLiteral("modifica"), argomenti, codice))
        co_return codice;
    if (opzioni.positionalArguments().size() != 1 || !opzioni.isSet(idVault) ||
        opzioni.value(comuni.motivo).trimmed().isEmpty())
        throw ErroreTessel(
            QStringLiteral("uso: tessel modifica VOCE --id-vault ID --motivo TESTO [--campo NOME=FILE] "
                           "[--password FILE] [--utente U] [--uri URI] [--note TESTO]"));
    const QString nome = opzioni.positionalArguments().front().simplified();
    Json voce{{"id_vault", u8(opzioni.value(idVault))}, {"nome", u8(nome)}};
    ValoriSegreti valori = comuni.segreti(opzioni, voce);
    // Optional here, unlike in comandoSalva: the vault id already says which item is meant, and
    // the collection is there for people to see.
    testoSePresente(voce, "raccolta", opzioni, raccolta);
    comuni.inChiaro(opzioni, voce);
    co_return co_await scrivi(QStringLiteral("amend"), nome, std::move(voce), std::move(valori),
                              opzioni.value(comuni.motivo), opzioni.value(comuni.sessione),
                              opzioni.value(comuni.formato), secondiDiAttesa(opzioni, comuni.attendi));
}

namespace {

// An agent proposes only what an owner's device publishes for it, and a
// limit only in a form the ledger takes.
void controllaAzioni(const Json& azioni)
{
    // An empty list is refused too, as it would ask the owners to approve nothing. One
    // unacceptable action further down rejects the whole list, so a proposal is not sent in part.
    if (!azioni.is_array() || azioni.empty())
        throw ErroreTessel(QStringLiteral("il file non contiene una lista di azioni"));
    for (const Json& azione : azioni) {
        if (!azioneProponibile(azione))
            throw ErroreTessel(
                QStringLiteral("azione non proponibile: ") + descriviValore(membro(azione, "tipo")) +
                QStringLiteral(" (ambito+, ambito-, persona+, persona-, limite, con \"dati\")"));
        // Read after azioneProponibile has accepted the action, whose check covers the presence of
        // "dati".
        const Json& dati = azione["dati"];
        // Limits get a further check of their own: "voce" must be a string and "massimo" one of
        // the listed forms, so "minuti:30" is taken while "minuti:0" is outside the stated range.
        if (azione["tipo"] == "limite" &&
            (!membro(dati, "voce").is_string() || !limiteValido(testoDi(membro(dati, "massimo")))))
            throw ErroreTessel(
                QStringLiteral("limite non valido: serve \"voce\" e \"massimo\" tra una-volta, "
                               "sessione-sempre, sempre, minuti:N (N da 1 a 525600)"));
    }
}

} // namespace

// The ending shared by comandoProponi and a resumed wait. It needs "id" and "formato" from the
// context, verifies the signer, opens the result and prints it.
QCoro::Task<int> concludiProposta(HostTessel& host, Json contesto, Json esito)
{
    const Stato stato = co_await host.stato();
    const Json& busta = esito["busta"];
    // Approving a group change is up to an owner, so the signing device must belong to one in the
    // current ledger. Being able to approve items, which is enough for a store, does not suffice
    // here.
    const Persona* persona = personaDelDispositivo(stato, busta);
    if (!persona || !persona->titolare())
        throw ErroreTessel(QStringLiteral("esito firmato da una chiave che non è di un titolare: scartato"));
    Json r;
    try {
        r = host.protocollo().apri(busta, QStringLiteral("proposta-esito"));
    } catch (const ErroreProtocollo& e) {
        throw ErroreTessel(QStringLiteral("esito non valido: ") + e.messaggio());
    }
    const QString id = testoDi(contesto["id"]);
    // As with writes, the id inside the signed result must be that of the proposal waited for,
    // whatever the relay attached it to.
    if (testoDi(membro(r, "proposta")) != id)
        throw ErroreTessel(QStringLiteral("esito di un'altra proposta: scartato"));
    const QString nota = testoDi(membro(r, "nota"));
    const QString conNota = nota.isEmpty() ? QString() : QStringLiteral(": ") + citato(nota);
    // Anything other than "approvata" is treated as a refusal, with that exit code; there is no
    // separate failure outcome as in esitoScrittura.
    if (membro(r, "esito") != "approvata")
        throw ErroreTessel(QStringLiteral("proposta rifiutata") + conNota, ErroreTessel::rifiutata);
    const Json json{{"esito", "approvata"},
                    {"proposta", u8(id)},
                    {"nota", membro(r, "nota").is_string() ? membro(r, "nota") : Json()}};
    stampaEsito(testoDi(membro(contesto, "formato")), json, QStringLiteral("proposta approvata") + conNota);
    co_return 0;
}

// Reads the actions, checks them locally and, if this computer belongs to an owner, sends them as
// a signed proposal. Unlike a store it carries no seals, because the content is not secret from
// the group's owners.
QCoro::Task<int> comandoProponi(QStringList argomenti)
{
    QCommandLineParser opzioni;
    opzioni.setApplicationDescription(
        QStringLiteral("Propose changes to the group to its owners: a JSON file with a list of actions\n"
                       "{\"tipo\": \"ambito+\" | \"ambito-\" | \"persona+\" | \"persona-\" | \"limite\", "
                       "\"dati\": {…}}.\n"
                       "Only an owner's computer may propose.\n\n"
                       "Example (azioni.json: [{\"tipo\": \"ambito+\", \"dati\": {\"nome\": \"blog\"}}]):\n"
                       "  tessel proponi azioni.json --motivo \"new project for the blog\"\n") +
        QLatin1String(codiciDiUscita));
    opzioni.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The actions (- for stdin)."));
    const QCommandLineOption motivo(QStringLiteral("motivo"), QStringLiteral("Why (required)."),
                                    QStringLiteral("TESTO"));
    const QCommandLineOption sessione = opzioneSessione();
    const QCommandLineOption formato = opzioneFormatoEsito();
    const QCommandLineOption attendi = opzioneAttendi();
    opzioni.addOptions({motivo, sessione, formato, attendi});
    int codice = 0;
    if (!leggiOpzioni(opzioni, QStringLiteral("proponi"), argomenti, codice))
        co_return codice;
    if (opzioni.positionalArguments().size() != 1 || opzioni.value(motivo).trimmed().isEmpty())
        throw ErroreTessel(QStringLiteral("uso: tessel proponi FILE --motivo TESTO"));
    controllaFormato(opzioni.value(formato), formatiEsito);
    // The actions are not secret, but the reader brings what is needed here too: "-" for stdin,
    // the size limit and the refusal of text that is not UTF-8.
    LettoreSegreti lettore;
    const QByteArray testo = lettore.leggi(opzioni.positionalArguments().front()).toUtf8();
    Json azioni = leggiJsonOScarta(testo);
    // Both a bare list and an object holding it under "azioni" are accepted: [{…}] and {"azioni":
    // [{…}]} give the same proposal. Other shapes are caught by controllaAzioni, which wants a
    // non-empty array.
    if (azioni.is_object())
        azioni = membro(azioni, "azioni");
    controllaAzioni(azioni);

    ArchivioHost archivio;
    const std::unique_ptr<HostTessel> host = co_await HostTessel::apri(&archivio);
    host->scegliSessione(opzioni.value(sessione), QString());
    host->impostaAttesa(secondiDiAttesa(opzioni, attendi));
    const Stato stato = co_await host->stato();
    // The computer is looked up in the ledger by its key, then the person it works for is checked.
    // A key the ledger does not hold gets the same error as one belonging to someone who is not an
    // owner.
    const Host* questo = stato.host().trova(host->chiave().pub());
    if (!questo || !stato.eTitolare(questo->persona))
        throw ErroreTessel(
            QStringLiteral("solo il computer di un titolare può proporre modifiche al gruppo"));
    const CoppiaBusta coppia = co_await host->coppiaSessione();
    const QString id = host->idNuovo();
    const Json dati{{"id", u8(id)},
                    {"sessione", host->bustaSessione(coppia)},
                    {"creata", host->protocollo().adesso()},
                    {"azioni", azioni},
                    {"motivo", u8(opzioni.value(motivo))}};
    // Kept for `tessel attendi`, which dispatches on "comando" and chooses the session again.
    const Json contesto{
        {"comando", "proposta"}, {"formato", u8(opzioni.value(formato))}, {"sessione", u8(host->sessione())}};
    Json esito = co_await host->inviaEAttendi(
        host->protocollo().busta(QStringLiteral("proposta"), dati, host->chiave()), std::nullopt, contesto);
    // A direct wait ends through the same function as a resumed one, so it is given a small
    // context with the two values concludiProposta reads.
    const Json conId{{"id", u8(id)}, {"formato", u8(opzioni.value(formato))}};
    co_return co_await concludiProposta(*host, conId, std::move(esito));
}

} // namespace serrapasso
