/*
 * Builds the Italian texts of the update row and its dialogs from plain values, without touching
 * widgets or application state. righeAggiornamenti turns a snapshot of the state into lines, and
 * the other functions supply the title and paragraphs for installing or for downloading by hand.
 * Version and notes taken from a manifest pass through testoSemplice with a limit that suits the
 * place, such as 400 for a note in the row and 2000 in the dialog.
 */
#include "testi_aggiornamenti.h"

#include "app_stato/testo_semplice.h"

#include <cmath>

namespace serrapasso {

// Gives the version, exactly one state line, then the error if there is one. The order of the
// tests decides which state wins: a missing key hides everything else, and a running download
// hides the result of the check that led to it.
QStringList righeAggiornamenti(const StatoRigaAggiornamenti& s)
{
    QStringList righe{QStringLiteral("Questa è la ") + QStringLiteral(SERRAPASSO_VERSIONE) + u'.'};
    if (!s.conChiave) {
        righe << QStringLiteral(
            "Questa installazione non firma i rilasci: gli aggiornamenti si fanno a mano dalla "
            "pagina di download.");
    } else if (s.progresso) {
        // Clamped before rounding, so the figure stays within 0 and 100: 0.426 shows 43%, 1.2
        // shows 100%.
        righe << QStringLiteral("Sto scaricando: ") +
                     QString::number(
                         static_cast<int>(std::lround(std::clamp(*s.progresso, 0.0, 1.0) * 100))) +
                     u'%';
    } else if (!s.controllo) {
        righe << QStringLiteral("Non ho ancora controllato.");
    } else if (s.controllo->esito == Controllo::Esito::cePiuNuova && s.controllo->manifest) {
        QString riga = QStringLiteral("C'è la ") + testoSemplice(s.controllo->manifest->versione, 30) + u'.';
        if (s.controllo->manifest->note)
            riga += u' ' + testoSemplice(*s.controllo->manifest->note, 400);
        righe << riga;
    } else if (s.controllo->esito == Controllo::Esito::aggiornata) {
        righe << QStringLiteral("È l'ultima.");
    } else {
        // Takes every remaining outcome, including a newer version that came without a manifest.
        // The check's own message is preferred to the fixed sentence.
        righe << s.controllo->messaggio.value_or(QStringLiteral("Da questo sistema si aggiorna a mano."));
    }
    // Outside the chain, so a failure is added to whichever state is shown and does not replace
    // it.
    if (s.errore)
        righe << *s.errore;
    return righe;
}

QString dimensioneMB(qint64 byte)
{
    // A MB here is 1024 × 1024 bytes: 5242880 gives " (5.0 MB)". The leading space lets the caller
    // join it straight onto a word.
    return QStringLiteral(" (") + QString::number(static_cast<double>(byte) / 1024.0 / 1024.0, 'f', 1) +
           QStringLiteral(" MB)");
}

TestiDialogo testiAggiornaOra(const Manifest& manifest)
{
    QStringList paragrafi;
    if (manifest.note)
        paragrafi << testoSemplice(*manifest.note, 2000);
    // The pointer may be null; the size is then left out and the sentence still reads whole.
    const FileRilascio* mio = manifest.mio();
    paragrafi << QStringLiteral("Scarico il file") + (mio ? dimensioneMB(mio->byte) : QString()) +
                     QStringLiteral(
                         " e ne controllo l'impronta, che è firmata insieme al resto del rilascio.");
#ifdef Q_OS_WIN
    // Chosen when compiling, so this promise has to match what installing does on each platform:
    // here the app restarts itself, elsewhere the person installs the file.
    paragrafi << QStringLiteral(
        "Poi l'app si chiude e riparte aggiornata. La versione di adesso resta sul disco "
        "accanto, finché la nuova non è partita bene.");
#else
    paragrafi << QStringLiteral(
        "Poi la installi tu, come la prima volta: l'app di adesso resta com'è finché la "
        "nuova non c'è.");
#endif
    return {QStringLiteral("Aggiorno alla ") + testoSemplice(manifest.versione, 30) + u'?',
            paragrafi.join(QStringLiteral("\n\n"))};
}

TestiDialogo testiDaFareAMano(const std::optional<QString>& messaggio, const std::optional<QString>& versione)
{
    QStringList paragrafi;
    if (messaggio)
        paragrafi << *messaggio;
    // Without a version the sentence falls back to "versione nuova", so it stays complete when
    // neither argument is given.
    paragrafi << QStringLiteral("Apro la pagina di download: il file da prendere è quello della ") +
                     (versione ? testoSemplice(*versione, 30) : QStringLiteral("versione nuova")) + u'.';
    return {QStringLiteral("Da fare a mano"), paragrafi.join(QStringLiteral("\n\n"))};
}

QString comeSiAggiornaQui()
{
    // The text names .deb and apt, so another package format would need its own wording.
    return QStringLiteral(
        "Questa installazione si aggiorna con il suo pacchetto: dalla pagina di download si scarica il .deb "
        "nuovo e lo si installa con apt, come il primo.");
}

} // namespace serrapasso
