// tessel abbina: pairs this computer with a group.

#include "comandi.h"
#include "core/stato/norme.h"
#include "errore_tessel.h"
#include "host_tessel.h"
#include "opzioni_comando.h"
#include "testo_esterno.h"

#include <chrono>
#include <cstdio>
#include <QCoroTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <sodium.h>

namespace serrapasso {

namespace {

// Pairs this computer with a group through its relay. The address is normalised and the key seed
// loaded or created, then the relay's group is checked against --gruppo before a pairing is
// requested. Both codes are printed for a person to compare, and the relay is polled until it
// reports approval. The configuration is written after the genesis has matched a second time, and
// the state is then read through a freshly opened host. That order matters: a wrong group, a wrong
// code or a timeout ends the command with the earlier configuration untouched.
QCoro::Task<> pausa(int ms)
{
    // The timer lives in the coroutine's frame, so it survives the suspension. It is started
    // before co_await because QCoro waits for a timer that is already running.
    QTimer t;
    t.setSingleShot(true);
    t.start(ms);
    co_await t;
}

QString normalizza(const QString& indirizzo)
{
    QString testo = indirizzo.trimmed();
    if (!testo.contains(QLatin1String("://")))
        testo.prepend(QStringLiteral("https://"));
    const QUrl url(testo);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        throw ErroreTessel(QStringLiteral("indirizzo del postino non valido: ") + indirizzo);
    // Anyone on the path of plain HTTP could pair this computer with a group of theirs.
    const QHostAddress indirizzoIp(url.host());
    const bool locale = url.host() == QLatin1String("localhost") || indirizzoIp.isLoopback();
    if (url.scheme() == QLatin1String("http") && !locale)
        throw ErroreTessel(
            QStringLiteral("il postino va raggiunto in https:// (http:// solo su questo computer)"));
    // The appended paths begin with a slash, so trailing ones would double it. The loop cannot eat
    // the whole text, because an empty host was refused above.
    while (testo.endsWith(u'/'))
        testo.chop(1);
    return testo;
}

// A pairing code compared as people type it: case, blanks and dashes aside.
QString soloCodice(const QString& codice)
{
    // "k7qd 2mxa" and "K7QD-2MXA" both become "K7QD2MXA".
    QString pulito;
    for (const QChar c : codice)
        if (c.isLetterOrNumber())
            pulito.append(c.toUpper());
    return pulito;
}

// The group the relay serves: its genesis key and that key's code, which the
// person compares with the owner's device (or --gruppo names in advance).
std::pair<QString, QString> gruppoDelPostino(const Protocollo& protocollo, const Json& gruppo,
                                             const QString& atteso)
{
    const QString genesi = testoDi(membro(gruppo, "genesi"));
    QString codice;
    // A malformed key may make the code's computation throw. The exception is swallowed on
    // purpose: codice stays empty, and the check below reports that case together with a missing
    // genesis.
    try {
        codice = protocollo.codiceAbbinamento(genesi);
    } catch (const std::exception&) {
    }
    if (!membro(gruppo, "genesi").is_string() || genesi.size() != 43 || codice.isEmpty())
        throw ErroreTessel(QStringLiteral("il postino non dice quale gruppo serve (il gruppo è già stato "
                                          "fondato?)"));
    // --gruppo may hold the full genesis key or its code. The key is compared exactly, since its
    // case matters, and the code loosely through soloCodice. An empty atteso skips the check and
    // leaves the comparison to the person.
    if (!atteso.isEmpty() && atteso != genesi && soloCodice(atteso) != soloCodice(codice))
        throw ErroreTessel(QStringLiteral("il postino serve un altro gruppo (codice ") + codice +
                           QStringLiteral("), non quello di --gruppo: abbinamento non chiesto"));
    return {genesi, codice};
}

} // namespace

QCoro::Task<int> comandoAbbina(QStringList argomenti)
{
    QCommandLineParser opzioni;
    opzioni.setApplicationDescription(
        QStringLiteral(
            "Pair this computer with a Serrapasso group. Prints two codes, this computer's and the group's:\n"
            "compare both with what an owner's device shows, and confirm there. Then this computer may ask\n"
            "for secrets. The relay must be https:// (http:// only on this computer).\n\n"
            "Examples:\n"
            "  tessel abbina --postino https://postino.example --nome \"laptop di Anna\"\n"
            "  tessel abbina --postino https://postino.example --nome ci-runner --persona carlo@example.com "
            "\\\n"
            "      --gruppo K7QD-2MXA\n") +
        QLatin1String(codiciDiUscita));
    const QCommandLineOption postino(QStringLiteral("postino"), QStringLiteral("The group's relay address."),
                                     QStringLiteral("URL"));
    const QCommandLineOption nome(
        QStringLiteral("nome"), QStringLiteral("This computer's name in the group."), QStringLiteral("NOME"));
    const QCommandLineOption persona(
        QStringLiteral("persona"),
        QStringLiteral("The colleague this computer works for (default: an owner)."),
        QStringLiteral("EMAIL"));
    const QCommandLineOption gruppoAtteso(
        QStringLiteral("gruppo"),
        QStringLiteral("The group's code (or genesis key) as the owner's device shows it: pairing with "
                       "any other group is refused. For unattended pairing."),
        QStringLiteral("CODICE"));
    opzioni.addOptions({postino, nome, persona, gruppoAtteso});
    int codice = 0;
    if (!leggiOpzioni(opzioni, QStringLiteral("abbina"), argomenti, codice))
        co_return codice;
    if (!opzioni.isSet(postino) || opzioni.value(nome).trimmed().isEmpty())
        throw ErroreTessel(QStringLiteral("servono --postino URL e --nome NOME"));

    ArchivioHost archivio;
    // The seed is created once and reused by later runs, so pairing again after a timeout shows
    // the same code. It is saved before its public key goes to the relay; otherwise a group could
    // approve a key this computer no longer has.
    std::optional<QByteArray> seme = co_await archivio.segreto(QStringLiteral("host"));
    if (!seme) {
        seme = QByteArray(32, Qt::Uninitialized);
        randombytes_buf(seme->data(), 32);
        co_await archivio.salvaSegreto(QStringLiteral("host"), *seme);
    }
    const Firmatario chiave = Firmatario::daSeme(*seme);
    const Protocollo protocollo;
    PostinoHost relay(normalizza(opzioni.value(postino)), protocollo);
    relay.impostaTermine(QDeadlineTimer(std::chrono::minutes(20))); // a pairing waits 15 minutes

    // Read before the request is posted, so that a group other than the one in --gruppo stops the
    // command with nothing asked of it.
    const RispostaRelay info = co_await relay.get(QStringLiteral("/v1/gruppo"));
    const Json gruppo = PostinoHost::richiedi200(info);
    const std::pair<QString, QString> delGruppo =
        gruppoDelPostino(protocollo, gruppo, opzioni.value(gruppoAtteso).trimmed());
    const QString genesi = delGruppo.first;
    const QString codiceGruppo = delGruppo.second;
    Json richiesta{{"tipo", "host"}, {"pub", u8(chiave.pub())}, {"nome", u8(opzioni.value(nome).trimmed())}};
    // Without --persona the key is left out of the request instead of being sent empty.
    if (opzioni.isSet(persona))
        richiesta["persona"] = u8(normEmail(opzioni.value(persona)));
    const RispostaRelay chiesta = co_await relay.post(QStringLiteral("/v1/abbinamenti"), richiesta);
    const Json abbinamento = PostinoHost::richiedi200(chiesta);
    // Our own key's code, never the relay's word for it.
    const QString codiceHost = protocollo.codiceAbbinamento(chiave.pub());
    if (testoDi(membro(abbinamento, "codice")) != codiceHost)
        throw ErroreTessel(QStringLiteral("il postino mostra un codice diverso da quello di questo computer: "
                                          "abbinamento interrotto"));
    // The id becomes part of the polling path below, so the pattern keeps out slashes, dots and
    // query characters that would make it point elsewhere.
    static const QRegularExpression formaId(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    const QString idAbbinamento = testoDi(membro(abbinamento, "id"));
    if (!formaId.match(idAbbinamento).hasMatch())
        throw ErroreTessel(QStringLiteral("il postino risponde senza un id di abbinamento valido"));
    const QString chi = opzioni.isSet(persona)
                            ? QStringLiteral("di un titolare o di ") + opzioni.value(persona)
                            : QStringLiteral("di un titolare");
    std::printf(
        "Codice di questo computer: %s\n"
        "Codice del gruppo:         %s\n"
        "Sul dispositivo scegli il codice %s: la richiesta arriva al dispositivo %s, con tre codici.\n"
        "Prima controlla che la richiesta mostri il codice del gruppo %s: se è diverso, non "
        "scegliere nulla.\n",
        qPrintable(codiceHost), qPrintable(codiceGruppo), qPrintable(codiceHost), qPrintable(chi),
        qPrintable(codiceGruppo));
    // Standard output is fully buffered when it goes to a pipe or a file. Without the flush the
    // codes could stay in the buffer while the loop waits for the person who needs them.
    std::fflush(stdout);

    const QString percorso = QStringLiteral("/v1/abbinamenti/") + idAbbinamento;
    Json stato;
    // Leaves on "approvato" or by an exception; other states mean another poll a second later. The
    // 404 is looked at before richiedi200 so that an expired pairing ends with the scaduta exit
    // code and its own message.
    for (;;) {
        const RispostaRelay r = co_await relay.get(percorso);
        if (r.stato == 404)
            throw ErroreTessel(QStringLiteral("nessuna conferma in tempo: riprova"), ErroreTessel::scaduta);
        stato = PostinoHost::richiedi200(r);
        if (membro(stato, "stato") == "approvato")
            break;
        co_await pausa(1000);
    }
    // The person compared the code of the genesis read at the start. An approval that names
    // another genesis would bind this computer to a group nobody checked, so it is refused before
    // the configuration is written.
    if (testoDi(membro(stato, "genesi")) != genesi)
        throw ErroreTessel(
            QStringLiteral("la genesi del gruppo non coincide con quella mostrata all'inizio"));

    const Json configurazione{{"postino", u8(relay.base())},
                              {"genesi", u8(genesi)},
                              {"nome", u8(opzioni.value(nome).trimmed())},
                              {"pub", u8(chiave.pub())}};
    archivio.salvaConfigurazione(configurazione);
    // The ledger, folded here from the genesis, must hold this computer now.
    const std::unique_ptr<HostTessel> host = co_await HostTessel::apri(&archivio);
    // The returned state is not used: the call is made for the exception it may raise, and the
    // success line below is reached when there is none.
    co_await host->stato();
    std::printf("Abbinato al gruppo %s (codice %s).\n",
                qPrintable(citato(testoDi(membro(gruppo, "nome")), 80)), qPrintable(codiceGruppo));
    co_return 0;
}

} // namespace serrapasso
