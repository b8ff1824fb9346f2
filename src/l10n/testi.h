#pragma once

#include <QString>

namespace serrapasso {

// The texts that follow the language, all in one place: the application's
// title and the access request, store and amend cards. Every other text of
// the application is Italian whatever the language.
struct Testi
{
    QString lingua;
    QString titolo;
    QString indietro; // the back control of every page

    // The access request card.
    struct Richiesta
    {
        QString barra, elencoNomi, chiestaDa, progetto;
        QString motivo, sessione, campi, token, tokenValore, scadeFra, scaduta;
        QString tuttiICampi, eAncora; // "tutti i campi personalizzati (", "; e "
        QString soloNomi, soloNomiVoci, soloNomiTesto;
        QString primaVolta, aCosaServe, soloRifiutare, limite;
        QString unaVolta, oppure, questaSessione, conToken, spiegaSessione, spiegaToken, approva, rifiuta;
        QString sempre, unOra, ore, unGiorno, giorni;
    } richiesta;

    // The store card.
    struct Store
    {
        QString barra, chiestoDa, progetto;
        QString raccolta, chiestaPrima, chiestaDopo, tipo, notaSicura, login, nascosti, byte;
        QString utente, uri, limite, motivo, sessione, scadeFra, scaduta, noteVoce;
        QString sigillati, soloRifiutare, salva, oppure, spiega, salvaPer, salvaPerMezzo, salvaPerFine,
            rifiuta;
    } store;

    // The amend card.
    struct Amend
    {
        QString barra, chiestaDa, progetto, spiega;
        QString raccolta, idVault, cosaCambia, nuovo, sostituisce, byte, noteNuove;
        QString motivo, sessione, scadeFra, scaduta, soloRifiutare, modifica, rifiuta;
    } amend;

    // The burst card: the requests of one agent session, decided together.
    struct Raffica
    {
        QString barra, richiesteDa, sessione, scadeFra, scaduta, spiega;
        QString unaVolta, sessione30, rifiuta, soloRifiutare;
    } raffica;

    // The texts of a language chosen by linguaScelta ("it", else English).
    static const Testi& di(const QString& lingua);
};

} // namespace serrapasso
