#pragma once

#include <QString>

namespace serrapasso {

// The texts that follow the language, all in one place: the application's
// title here; the access request, store and amend cards add theirs. Every
// other text of the application is Italian whatever the language.
struct Testi
{
    QString lingua;
    QString titolo;

    // The access request card.
    struct Richiesta
    {
        QString barra, elencoNomi, chiestaDa, progetto;
        QString motivo, sessione, campi, token, tokenValore, scadeFra;
        QString tuttiICampi, eAncora; // "tutti i campi personalizzati (", "; e "
        QString soloNomi, soloNomiVoci, soloNomiTesto;
        QString primaVolta, aCosaServe, soloRifiutare, limite;
        QString unaVolta, oppure, questaSessione, conToken, spiegaSessione, spiegaToken, approva, rifiuta;
        QString sempre, unOra, ore, unGiorno, giorni;
    } richiesta;

    // The texts of a language chosen by linguaScelta ("it", else English).
    static const Testi& di(const QString& lingua);
};

} // namespace serrapasso
