// tessel attendi: takes up the wait for a request that --attendi left pending.

#include "comandi.h"
#include "errore_tessel.h"
#include "host_tessel.h"
#include "opzioni_comando.h"

namespace serrapasso {

// Resumes a wait from the context an earlier command left in the local archive. The id selects
// that context, whose session is chosen again before waiting, because the answer belongs to the
// session that sent the request. The context's "comando" then picks the second half to run:
// concludiChiesta, concludiScrittura or concludiProposta. These are the functions that print, so
// the output matches what the first command would have shown.
QCoro::Task<int> comandoAttendi(QStringList argomenti)
{
    QCommandLineParser opzioni;
    opzioni.setApplicationDescription(
        QStringLiteral("Wait again for a request that an earlier command sent and stopped waiting for\n"
                       "(--attendi ran out, or the command was interrupted). Prints what that command\n"
                       "would have printed. The id is the one that command wrote on stderr.\n\n"
                       "Example:\n"
                       "  tessel attendi Zx3k9QeR2mNa4Lb8 --attendi 300\n") +
        QLatin1String(codiciDiUscita));
    opzioni.addPositionalArgument(QStringLiteral("ID"), QStringLiteral("The request's id."));
    const QCommandLineOption attendi = opzioneAttendi();
    opzioni.addOption(attendi);
    int codice = 0;
    if (!leggiOpzioni(opzioni, QStringLiteral("attendi"), argomenti, codice))
        co_return codice;
    if (opzioni.positionalArguments().size() != 1)
        throw ErroreTessel(QStringLiteral("uso: tessel attendi ID [--attendi SECONDI]"));
    const QString id = opzioni.positionalArguments().front();

    ArchivioHost archivio;
    // Looked up before the host is opened, so an unknown or already concluded id fails without
    // contacting the relay.
    const std::optional<Json> contesto = archivio.attesa(id);
    if (!contesto)
        throw ErroreTessel(QStringLiteral("nessuna richiesta ") + id +
                           QStringLiteral(" in attesa su questo computer (già conclusa, o mandata da tessel "
                                          "esegui, che non si riprende)"));
    const std::unique_ptr<HostTessel> host = co_await HostTessel::apri(&archivio);
    host->scegliSessione(testoDi(membro(*contesto, "sessione")), QString());
    // The time limit comes from this command's own --attendi, not from the one given when the
    // request was sent.
    host->impostaAttesa(secondiDiAttesa(opzioni, attendi));
    Json esito = co_await host->attendi(id);
    // These strings must match the "comando" values the sending commands put in their context. A
    // new resumable command needs its branch here, or its waits end in the error below.
    const QString comando = testoDi(membro(*contesto, "comando"));
    if (comando == QLatin1String("chiedi"))
        co_return co_await concludiChiesta(*host, *contesto, std::move(esito));
    if (comando == QLatin1String("scrittura"))
        co_return co_await concludiScrittura(*host, *contesto, std::move(esito));
    if (comando == QLatin1String("proposta"))
        co_return co_await concludiProposta(*host, *contesto, std::move(esito));
    throw ErroreTessel(QStringLiteral("attesa di un comando sconosciuto: ") + comando.left(40));
}

} // namespace serrapasso
