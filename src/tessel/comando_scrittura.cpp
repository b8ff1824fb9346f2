// tessel salva, modifica and proponi: new items, changed items and group
// changes, decided by a person on an approving device.

#include "comandi.h"
#include "core/proto/errore_protocollo.h"
#include "errore_tessel.h"
#include "host_tessel.h"
#include "opzioni_comando.h"

#include <cstdio>
#include <QFile>

namespace serrapasso {

namespace {

// Secret values come from files or stdin ("-"), never from the command line;
// one trailing line feed is not part of the value.
class LettoreSegreti
{
public:
    QString leggi(const QString& file)
    {
        QByteArray dati;
        if (file == QLatin1String("-")) {
            if (m_stdinUsato)
                throw ErroreTessel(QStringLiteral("lo standard input si legge una volta sola"));
            m_stdinUsato = true;
            QFile in;
            if (!in.open(stdin, QIODevice::ReadOnly))
                throw ErroreTessel(QStringLiteral("non riesco a leggere lo standard input"));
            dati = in.readAll();
        } else {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                throw ErroreTessel(QStringLiteral("non riesco a leggere ") + file);
            dati = f.readAll();
        }
        if (dati.endsWith('\n'))
            dati.chop(1);
        return QString::fromUtf8(dati);
    }

private:
    bool m_stdinUsato = false;
};

struct ValoriSegreti
{
    Json campi = Json::object();
    std::optional<QString> password;
    Json descrizioneCampi = Json::array(); // [{"nome", "byte"}]
};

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

ValoriSegreti leggiValori(const QCommandLineParser& opzioni, const QCommandLineOption& campo,
                          const QCommandLineOption& password)
{
    LettoreSegreti lettore;
    ValoriSegreti v;
    for (const QString& c : opzioni.values(campo)) {
        const qsizetype uguale = c.indexOf(u'=');
        if (uguale <= 0)
            throw ErroreTessel(QStringLiteral("--campo vuole NOME=FILE, non ") + c);
        const QString nome = c.left(uguale);
        const QString valore = lettore.leggi(c.mid(uguale + 1));
        v.campi[u8(nome)] = u8(valore);
        v.descrizioneCampi.push_back(Json{{"nome", u8(nome)}, {"byte", valore.toUtf8().size()}});
    }
    if (opzioni.isSet(password))
        v.password = lettore.leggi(opzioni.value(password));
    return v;
}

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

    void aggiungi(QCommandLineParser& opzioni) const
    {
        opzioni.addOptions({utente, uri, note, motivo, sessione, campo, password});
    }

    // Reads the secret values and announces their sizes in the description.
    ValoriSegreti segreti(const QCommandLineParser& opzioni, Json& voce) const
    {
        ValoriSegreti valori = leggiValori(opzioni, campo, password);
        voce["campi"] = valori.descrizioneCampi;
        if (valori.password)
            voce["password_byte"] = valori.password->toUtf8().size();
        return valori;
    }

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
    Json sigillato{{"id", u8(id)}, {"campi", valori.campi}};
    if (valori.password)
        sigillato["password"] = u8(*valori.password);
    Json perDispositivo = Json::object();
    if (stato.hostPuoChiedere(host.chiave().pub(), nome)) {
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

// Checks who answered and says what happened; the exit code.
int esitoScrittura(const HostTessel& host, const Stato& stato, const Json& stato_relay, const QString& tipo,
                   const QString& nome)
{
    const Json& busta = stato_relay["busta"];
    verificaFirmatario(stato, busta, nome);
    Json r;
    try {
        r = host.protocollo().apri(busta, tipo + QStringLiteral("-result"));
    } catch (const ErroreProtocollo& e) {
        throw ErroreTessel(QStringLiteral("risposta non valida: ") + e.messaggio());
    }
    const QString esito = testoDi(membro(r, "esito"));
    const QString nota = testoDi(membro(r, "nota"));
    if (esito == QLatin1String("salvata")) {
        std::printf("salvata «%s» in «%s» (id %s)%s\n", qPrintable(testoDi(membro(r, "voce"))),
                    qPrintable(testoDi(membro(r, "raccolta"))), qPrintable(testoDi(membro(r, "id_vault"))),
                    nota.isEmpty() ? "" : qPrintable(QStringLiteral(": ") + nota));
        return 0;
    }
    if (esito == QLatin1String("rifiutata"))
        throw ErroreTessel(QStringLiteral("rifiutata"), ErroreTessel::rifiutata);
    throw ErroreTessel(QStringLiteral("non salvata: ") + (nota.isEmpty() ? esito : nota));
}

QCoro::Task<int> scrivi(QString tipo, QString nome, Json voce, ValoriSegreti valori, QString motivo,
                        QString sessione)
{
    ArchivioHost archivio;
    const std::unique_ptr<HostTessel> host = co_await HostTessel::apri(&archivio);
    host->scegliSessione(sessione, QString());
    const Stato prima = co_await host->stato();
    const CoppiaBusta coppia = co_await host->coppiaSessione();
    const QString id = host->idNuovo();
    const Json dati{{"id", u8(id)},
                    {"voce", voce},
                    {"sessione", host->bustaSessione(coppia)},
                    {"creata", host->protocollo().adesso()},
                    {"sigilli", sigilli(*host, prima, nome, id, valori)},
                    {"motivo", u8(motivo)}};
    const Json busta = host->protocollo().busta(tipo, dati, host->chiave());
    const Json esito = co_await host->inviaEAttendi(busta, std::nullopt);
    const Stato dopo = co_await host->stato();
    co_return esitoScrittura(*host, dopo, esito, tipo, nome);
}

} // namespace

QCoro::Task<int> comandoSalva(QStringList argomenti)
{
    QCommandLineParser opzioni;
    opzioni.setApplicationDescription(QStringLiteral(
        "Ask the group to store a new secret in the vault. The description travels in clear; the values\n"
        "are read from files or stdin (never the command line) and sealed for each approving device.\n\n"
        "Examples:\n"
        "  printf %s \"$TOKEN\" | tessel salva sito/api-token --raccolta \"Progetto sito\" \\\n"
        "      --campo token=- --motivo \"token created for the deploy\"\n"
        "  tessel salva sito/db --raccolta \"Progetto sito\" --utente app --password pw.txt --motivo \"new "
        "db\""));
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
    const QString nome = opzioni.positionalArguments().front().simplified();
    Json voce{
        {"nome", u8(nome)}, {"raccolta", u8(opzioni.value(raccolta))}, {"tipo", u8(opzioni.value(tipo))}};
    ValoriSegreti valori = comuni.segreti(opzioni, voce);
    comuni.inChiaro(opzioni, voce);
    testoSePresente(voce, "limite", opzioni, limite);
    co_return co_await scrivi(QStringLiteral("store"), nome, std::move(voce), std::move(valori),
                              opzioni.value(comuni.motivo), opzioni.value(comuni.sessione));
}

QCoro::Task<int> comandoModifica(QStringList argomenti)
{
    QCommandLineParser opzioni;
    opzioni.setApplicationDescription(QStringLiteral(
        "Ask the group to change an existing vault item (by its vault id and name): new field values and\n"
        "password from files or stdin, sealed for each approving device; user name, URI and notes in clear.\n"
        "Fields not named keep their values.\n\n"
        "Example:\n"
        "  printf %s \"$NEW\" | tessel modifica sito/db --id-vault 3f2a9c1d-… --password - --motivo "
        "\"rotated\""));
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
    testoSePresente(voce, "raccolta", opzioni, raccolta);
    comuni.inChiaro(opzioni, voce);
    co_return co_await scrivi(QStringLiteral("amend"), nome, std::move(voce), std::move(valori),
                              opzioni.value(comuni.motivo), opzioni.value(comuni.sessione));
}

QCoro::Task<int> comandoProponi(QStringList argomenti)
{
    QCommandLineParser opzioni;
    opzioni.setApplicationDescription(QStringLiteral(
        "Propose changes to the group to its owners: a JSON file with a list of actions\n"
        "{\"tipo\": \"ambito+\" | \"ambito-\" | \"persona+\" | \"persona-\" | \"limite\", \"dati\": {…}}.\n"
        "Only an owner's computer may propose.\n\n"
        "Example (azioni.json: [{\"tipo\": \"ambito+\", \"dati\": {\"nome\": \"blog\"}}]):\n"
        "  tessel proponi azioni.json --motivo \"new project for the blog\""));
    opzioni.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The actions (- for stdin)."));
    const QCommandLineOption motivo(QStringLiteral("motivo"), QStringLiteral("Why (required)."),
                                    QStringLiteral("TESTO"));
    const QCommandLineOption sessione = opzioneSessione();
    opzioni.addOptions({motivo, sessione});
    int codice = 0;
    if (!leggiOpzioni(opzioni, QStringLiteral("proponi"), argomenti, codice))
        co_return codice;
    if (opzioni.positionalArguments().size() != 1 || opzioni.value(motivo).trimmed().isEmpty())
        throw ErroreTessel(QStringLiteral("uso: tessel proponi FILE --motivo TESTO"));
    LettoreSegreti lettore;
    const QByteArray testo = lettore.leggi(opzioni.positionalArguments().front()).toUtf8();
    Json azioni = leggiJsonOScarta(testo);
    if (azioni.is_object())
        azioni = membro(azioni, "azioni");
    if (!azioni.is_array() || azioni.empty())
        throw ErroreTessel(QStringLiteral("il file non contiene una lista di azioni"));

    ArchivioHost archivio;
    const std::unique_ptr<HostTessel> host = co_await HostTessel::apri(&archivio);
    host->scegliSessione(opzioni.value(sessione), QString());
    const CoppiaBusta coppia = co_await host->coppiaSessione();
    const Json dati{{"id", u8(host->idNuovo())},
                    {"sessione", host->bustaSessione(coppia)},
                    {"creata", host->protocollo().adesso()},
                    {"azioni", azioni},
                    {"motivo", u8(opzioni.value(motivo))}};
    const Json esito = co_await host->inviaEAttendi(
        host->protocollo().busta(QStringLiteral("proposta"), dati, host->chiave()), std::nullopt);
    const Stato stato = co_await host->stato();
    const Json& busta = esito["busta"];
    const Persona* persona = personaDelDispositivo(stato, busta);
    if (!persona || !persona->titolare())
        throw ErroreTessel(QStringLiteral("esito firmato da una chiave che non è di un titolare: scartato"));
    Json r;
    try {
        r = host->protocollo().apri(busta, QStringLiteral("proposta-esito"));
    } catch (const ErroreProtocollo& e) {
        throw ErroreTessel(QStringLiteral("esito non valido: ") + e.messaggio());
    }
    const QString nota = testoDi(membro(r, "nota"));
    if (r["esito"] != "approvata")
        throw ErroreTessel(QStringLiteral("proposta rifiutata"), ErroreTessel::rifiutata);
    std::printf("proposta approvata%s\n", nota.isEmpty() ? "" : qPrintable(QStringLiteral(": ") + nota));
    co_return 0;
}

} // namespace serrapasso
