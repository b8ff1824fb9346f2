#pragma once

#include <QColor>
#include <QString>

class QApplication;
class QPalette;

namespace serrapasso {

// The colours of one scheme, the tonal roles of a palette grown from the seed #1B7F5B.
struct Colori
{
    QColor primario, suPrimario;
    QColor contenitorePrimario, suContenitorePrimario;
    QColor contenitoreSecondario, suContenitoreSecondario;
    QColor contenitoreTerziario, suContenitoreTerziario;
    QColor superficie, superficieContenitore, suSuperficie, suSuperficieVariante;
    QColor contorno;
    QColor errore, contenitoreErrore, suContenitoreErrore;
};

inline const QColor semeTema{0x1B, 0x7F, 0x5B};

Colori colori(bool scuro);

// The style roles widgets name with the "ruolo" property: buttons "pieno",
// "tonale", "contorno"; "chip"; frames "contenitore", "banner", "riga" (and a
// row's "evidenza"); labels "titolo", "titolo-riga", "sottotitolo".
QString fogliDiStile(const Colori& c);

// Palette and style roles of the light or dark scheme, for the whole application.
void applicaTema(QApplication& app, bool scuro);

// With no word from the desktop: dark when the palette's window is dark.
bool scuroDaPalette(const QPalette& palette);

} // namespace serrapasso
