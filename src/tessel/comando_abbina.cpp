// tessel abbina: pairs this computer with a group.

#include "comandi.h"
#include "core/stato/norme.h"
#include "errore_tessel.h"
#include "host_tessel.h"
#include "opzioni_comando.h"

#include <cstdio>
#include <QCoroTimer>
#include <QTimer>
#include <QUrl>
#include <sodium.h>

namespace serrapasso {

namespace {

QCoro::Task<> pausa(int ms)
{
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
    if (!url.isValid() || url.host().isEmpty())
        throw ErroreTessel(QStringLiteral("indirizzo del postino non valido: ") + indirizzo);
    while (testo.endsWith(u'/'))
        testo.chop(1);
    return testo;
}

} // namespace

QCoro::Task<int> comandoAbbina(QStringList argomenti)
{
    QCommandLineParser opzioni;
    opzioni.setApplicationDescription(QStringLiteral(
        "Pair this computer with a Serrapasso group. Prints a code: compare it with the one the\n"
        "approving device shows, and confirm there. Then this computer may ask for secrets.\n\n"
        "Examples:\n"
        "  tessel abbina --postino https://postino.example --nome \"laptop di Anna\"\n"
        "  tessel abbina --postino https://postino.example --nome ci-runner --persona carlo@example.com"));
    const QCommandLineOption postino(QStringLiteral("postino"), QStringLiteral("The group's relay address."),
                                     QStringLiteral("URL"));
    const QCommandLineOption nome(
        QStringLiteral("nome"), QStringLiteral("This computer's name in the group."), QStringLiteral("NOME"));
    const QCommandLineOption persona(
        QStringLiteral("persona"),
        QStringLiteral("The colleague this computer works for (default: an owner)."),
        QStringLiteral("EMAIL"));
    opzioni.addOptions({postino, nome, persona});
    int codice = 0;
    if (!leggiOpzioni(opzioni, QStringLiteral("abbina"), argomenti, codice))
        co_return codice;
    if (!opzioni.isSet(postino) || opzioni.value(nome).trimmed().isEmpty())
        throw ErroreTessel(QStringLiteral("servono --postino URL e --nome NOME"));

    ArchivioHost archivio;
    std::optional<QByteArray> seme = co_await archivio.segreto(QStringLiteral("host"));
    if (!seme) {
        seme = QByteArray(32, Qt::Uninitialized);
        randombytes_buf(seme->data(), 32);
        co_await archivio.salvaSegreto(QStringLiteral("host"), *seme);
    }
    const Firmatario chiave = Firmatario::daSeme(*seme);
    const Protocollo protocollo;
    PostinoHost relay(normalizza(opzioni.value(postino)), protocollo);

    const RispostaRelay info = co_await relay.get(QStringLiteral("/v1/gruppo"));
    const Json& gruppo = PostinoHost::richiedi200(info);
    Json richiesta{{"tipo", "host"}, {"pub", u8(chiave.pub())}, {"nome", u8(opzioni.value(nome).trimmed())}};
    if (opzioni.isSet(persona))
        richiesta["persona"] = u8(normEmail(opzioni.value(persona)));
    const RispostaRelay chiesta = co_await relay.post(QStringLiteral("/v1/abbinamenti"), richiesta);
    const Json abbinamento = PostinoHost::richiedi200(chiesta);
    std::printf("Codice da confrontare: %s\n"
                "Confermalo dal dispositivo di un titolare%s quando mostra lo stesso codice.\n",
                abbinamento["codice"].get<std::string>().c_str(),
                opzioni.isSet(persona) ? qPrintable(QStringLiteral(" o di ") + opzioni.value(persona)) : "");
    std::fflush(stdout);

    const QString percorso = QStringLiteral("/v1/abbinamenti/") + testoDi(abbinamento["id"]);
    Json stato;
    for (;;) {
        const RispostaRelay r = co_await relay.get(percorso);
        if (r.stato == 404)
            throw ErroreTessel(QStringLiteral("nessuna conferma in tempo: riprova"), ErroreTessel::scaduta);
        stato = PostinoHost::richiedi200(r);
        if (stato["stato"] == "approvato")
            break;
        co_await pausa(1000);
    }
    const QString genesi = testoDi(stato["genesi"]);
    if (gruppo.contains("genesi") && testoDi(gruppo["genesi"]) != genesi)
        throw ErroreTessel(
            QStringLiteral("la genesi del gruppo non coincide con quella mostrata all'inizio"));

    const Json configurazione{{"postino", u8(relay.base())},
                              {"genesi", u8(genesi)},
                              {"nome", u8(opzioni.value(nome).trimmed())},
                              {"pub", u8(chiave.pub())}};
    archivio.salvaConfigurazione(configurazione);
    // The ledger, folded here from the genesis, must hold this computer now.
    const std::unique_ptr<HostTessel> host = co_await HostTessel::apri(&archivio);
    co_await host->stato();
    std::printf("Abbinato al gruppo «%s».\n", qPrintable(testoDi(membro(gruppo, "nome"))));
    co_return 0;
}

} // namespace serrapasso
