// serrapasso: the approving desktop application. The start order of the
// shell and nothing else: one instance, the window, the application state,
// the tray, then the event loop.

#include "app_stato/app_stato.h"
#include "core/comune/memoria.h"
#include "l10n/lingua.h"
#include "l10n/testi.h"
#include "notifiche/notifiche.h"
#include "piattaforma/arrivo_vassoio.h"
#include "piattaforma/avvio_automatico_sistema.h"
#include "piattaforma/installazione_windows.h"
#include "piattaforma/istanza_unica.h"
#include "piattaforma/schema_colori.h"
#ifdef Q_OS_UNIX
#include "piattaforma/installazione_linux.h"
#include "piattaforma/verifica_linux.h"
#endif
#include "ui/conferma_senza_verifica.h"
#include "ui/finestra_principale.h"
#include "ui/home/home.h"
#include "ui/icone.h"
#include "ui/navigatore.h"
#include "ui/radice.h"
#include "ui/sblocco/dialogo_sblocco.h"
#include "ui/schede/apri_scheda.h"
#include "ui/tema.h"
#include "ui/vassoio.h"
#include "ui/verifica_in_corso.h"

#include <cstdio>
#include <cstring>
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>

using namespace serrapasso;

namespace {

QString cartellaIstanza()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("serrapasso"));
}

QString linguaDi(const AppStato& stato)
{
    return linguaScelta(stato.lingua(), QLocale().uiLanguages());
}

// Steps 6 to 11 of the start, after the window is up: the state starts
// (the tray is subscribed already, so nothing pushed meanwhile is missed),
// then the tray shows and Qt's own texts follow the chosen language.
// `vassoio` is looked at once the state has started: a tray may have appeared meanwhile.
QCoro::Task<> avviaStato(QApplication& app, AppStato& stato, Notifiche& notifiche,
                         const std::unique_ptr<Vassoio>* vassoio)
{
    co_await stato.avvia();
    stato.avviaControlloAggiornamenti();
    // After the state: its first notifications are the catch-up of what already waits.
    co_await notifiche.avvia();
    caricaTraduzioniQt(app, linguaDi(stato));
    if (*vassoio)
        (*vassoio)->mostra();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("serrapasso " SERRAPASSO_VERSIONE);
        return 0;
    }
    restituisciGrandiBlocchi();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("serrapasso"));
    QApplication::setApplicationVersion(QStringLiteral(SERRAPASSO_VERSIONE));
    QApplication::setDesktopFileName(QStringLiteral("serrapasso"));
    QApplication::setQuitOnLastWindowClosed(false);
    const bool nascosta = QApplication::arguments().contains(QStringLiteral("--nascosta"));

    IstanzaUnica istanza(cartellaIstanza());
    // A start at login while one already runs asks for nothing.
    if (!istanza.prendi(nascosta))
        return 0;

    AvvioAutomaticoSistema avvioAutomatico(QApplication::applicationFilePath());
    AppStato::Opzioni opzioni;
    opzioni.avvioAutomatico = &avvioAutomatico;
#ifdef Q_OS_UNIX
    // A self-contained install replaces itself; the window lets it end once the swap is ready.
    std::function<void()> esciPerAggiornare;
    const QString cartellaProgramma = QCoreApplication::applicationDirPath();
    InstallazioneLinux::buttaVersionePrecedente(cartellaProgramma);
    InstallazioneLinux installazione(cartellaProgramma,
                                     QDir(cartellaIstanza()).filePath(QStringLiteral("istanza.blocco")),
                                     [&esciPerAggiornare] {
                                         if (esciPerAggiornare)
                                             esciPerAggiornare();
                                     });
    opzioni.installazione = &installazione;
#else
    std::function<void()> esciPerAggiornare;
    InstallazioneWindows::buttaVersionePrecedente(QCoreApplication::applicationDirPath());
    InstallazioneWindows installazione(QCoreApplication::applicationDirPath(), [&esciPerAggiornare] {
        if (esciPerAggiornare)
            esciPerAggiornare();
    });
    opzioni.installazione = &installazione;
#endif
    // Where nothing can verify the person, optional confirmations ask them in a dialog.
    ConfermaSenzaVerifica confermaEsplicita;
    opzioni.confermaEsplicita = &confermaEsplicita;
#ifdef Q_OS_UNIX
    VerificaInCorso avvisoVerifica;
    VerificaLinux verifica(QDBusConnection::systemBus(), &avvisoVerifica);
    opzioni.verifica = &verifica;
#endif
    AppStato stato(opzioni);

    const QPalette paletteDelSistema = QApplication::palette();
    SchemaColori schema;
    const auto aggiornaTema = [&app, &schema, &paletteDelSistema] {
        applicaTema(app, schema.scuro().value_or(scuroDaPalette(paletteDelSistema)));
    };
    QObject::connect(&schema, &SchemaColori::cambiato, &app, aggiornaTema);
    aggiornaTema();
    schema.leggi();
    QApplication::setWindowIcon(iconaApplicazione());

    const bool conVassoio = Vassoio::disponibile();
    auto* radice = new Radice(stato);
    FinestraPrincipale finestra(radice, conVassoio);
    QObject::connect(radice, &Radice::ridisegnata, &finestra,
                     [&finestra, &stato] { finestra.setWindowTitle(Testi::di(linguaDi(stato)).titolo); });
    finestra.setWindowTitle(Testi::di(linguaDi(stato)).titolo);
    QObject::connect(&istanza, &IstanzaUnica::mostraRichiesta, &finestra,
                     &FinestraPrincipale::mostraFinestra);
    // The pending list opens cards on the window's navigator; "Sblocca" opens the unlock dialog.
    QObject::connect(radice->home(), &Home::apriScheda, &finestra,
                     [&finestra, &stato](const QString& tipo, const QString& id) {
                         apriScheda(*finestra.navigatore(), stato, tipo, id);
                     });
    QObject::connect(radice->home(), &Home::sbloccaRichiesto, &finestra,
                     [&finestra, &stato](GruppoApp* gruppo) {
                         if (gruppo)
                             mostraSblocco(&finestra, stato, *gruppo);
                     });
    const auto esci = [&finestra] {
        finestra.permettiChiusura();
        finestra.close();
        QApplication::quit();
    };
    QObject::connect(&finestra, &FinestraPrincipale::esci, &app, esci);
    esciPerAggiornare = esci;
    if (!nascosta)
        finestra.mostraFinestra();

    // A card from a notification: the window first, then the item's group, then its card.
    Notifiche::Aperture aperture =
        Notifiche::Aperture::perTipo([&finestra] { finestra.mostraFinestra(); },
                                     [&finestra, &stato](const QString& tipo, const QString& id) {
                                         finestra.mostraFinestra();
                                         apriScheda(*finestra.navigatore(), stato, tipo, id);
                                     });
    Notifiche notifiche(stato, std::move(aperture));
    radice->impostaProvaNotifiche([&notifiche] { notifiche.prova(); });

    std::unique_ptr<Vassoio> vassoio;
    const auto creaVassoio = [&vassoio, &stato, &finestra, &app, esci] {
        vassoio = std::make_unique<Vassoio>(stato);
        QObject::connect(vassoio.get(), &Vassoio::apri, &finestra, &FinestraPrincipale::mostraFinestra);
        QObject::connect(vassoio.get(), &Vassoio::esci, &app, esci);
    };
    if (conVassoio)
        creaVassoio();
    // No tray at the start, one later: from then on closing hides into it.
    ArrivoVassoio arrivo;
    QObject::connect(&arrivo, &ArrivoVassoio::comparso, &app, [&vassoio, &finestra, &stato, creaVassoio] {
        if (vassoio || !Vassoio::disponibile())
            return;
        creaVassoio();
        finestra.impostaVassoio(true);
        if (stato.avviato())
            vassoio->mostra();
    });
    // Fire and forget: avvia reports its own failures in the status text, which the root shows.
    avviaStato(app, stato, notifiche, &vassoio);
    return QApplication::exec();
}
