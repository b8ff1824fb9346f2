/*
 * Defines the two colour schemes and applies one to the whole application. applicaTema gets a
 * Colori from colori, then uses it twice: in the palette, for what the style and custom painting
 * draw, and in the style sheet, for widgets selected by their type and properties such as "ruolo".
 * Both come from the same Colori, so a colour changed in colori reaches both. scuroDaPalette works
 * the other way and judges from a palette whether it is dark.
 */
#include "tema.h"

#include "icone.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace serrapasso {

// Each branch assigns all sixteen fields. A new field needs a value in both, because a default
// QColor is invalid and its name() reads as black. A colour whose name starts with "su" is the
// text colour for the background of the matching name, so change such pairs together and keep
// their contrast.
Colori colori(bool scuro)
{
    Colori c;
    if (!scuro) {
        c.primario = QColor(0x1B, 0x7F, 0x5B);
        c.suPrimario = QColor(0xFF, 0xFF, 0xFF);
        c.contenitorePrimario = QColor(0xA6, 0xF2, 0xCC);
        c.suContenitorePrimario = QColor(0x00, 0x21, 0x14);
        c.contenitoreSecondario = QColor(0xCF, 0xE9, 0xDA);
        c.suContenitoreSecondario = QColor(0x0B, 0x1F, 0x16);
        c.contenitoreTerziario = QColor(0xC1, 0xE8, 0xFB);
        c.suContenitoreTerziario = QColor(0x00, 0x1F, 0x2A);
        c.superficie = QColor(0xF6, 0xFB, 0xF5);
        c.superficieContenitore = QColor(0xEA, 0xEF, 0xEA);
        c.suSuperficie = QColor(0x17, 0x1D, 0x1A);
        c.suSuperficieVariante = QColor(0x40, 0x49, 0x43);
        c.contorno = QColor(0x70, 0x79, 0x73);
        c.errore = QColor(0xBA, 0x1A, 0x1A);
        c.contenitoreErrore = QColor(0xFF, 0xDA, 0xD6);
        c.suContenitoreErrore = QColor(0x41, 0x00, 0x02);
    } else {
        c.primario = QColor(0x8A, 0xD6, 0xB1);
        c.suPrimario = QColor(0x00, 0x38, 0x25);
        c.contenitorePrimario = QColor(0x00, 0x51, 0x38);
        // The dark scheme reuses the light container colours as text: #A6F2CC is the primary
        // container in light and the text on that container here. The secondary, tertiary and
        // error containers follow the same pattern.
        c.suContenitorePrimario = QColor(0xA6, 0xF2, 0xCC);
        c.contenitoreSecondario = QColor(0x34, 0x4C, 0x40);
        c.suContenitoreSecondario = QColor(0xCF, 0xE9, 0xDA);
        c.contenitoreTerziario = QColor(0x25, 0x4B, 0x5B);
        c.suContenitoreTerziario = QColor(0xC1, 0xE8, 0xFB);
        c.superficie = QColor(0x0F, 0x15, 0x12);
        c.superficieContenitore = QColor(0x1B, 0x21, 0x1E);
        c.suSuperficie = QColor(0xDE, 0xE4, 0xDE);
        c.suSuperficieVariante = QColor(0xBF, 0xC9, 0xC1);
        c.contorno = QColor(0x89, 0x93, 0x8C);
        c.errore = QColor(0xFF, 0xB4, 0xAB);
        c.contenitoreErrore = QColor(0x93, 0x00, 0x0A);
        c.suContenitoreErrore = QColor(0xFF, 0xDA, 0xD6);
    }
    return c;
}

// Builds the sheet from one template with numbered placeholders, filled by the two arg calls at
// the end. A rule with two property selectors is more specific than one with a single selector, so
// [ruolo="banner"][tipo="errore"] overrides the plain banner's colours. The first QPushButton rule
// gives padding and rounding to buttons of every role unless a later rule overrides them, as
// "segmento" does with its radius of 0.
QString fogliDiStile(const Colori& c)
{
    // name() gives the "#rrggbb" form, which contains no percent sign, so the second arg call
    // cannot mistake an inserted colour for a placeholder.
    const auto n = [](const QColor& colore) { return colore.name(); };
    // The first arg call fills %1 to %9 and the second %10 to %14, so %10 is suContenitoreErrore
    // and %14 is errore. Each call takes the lowest numbers still present: if the last use of %9
    // were removed, %10 would receive the ninth colour and the rest would shift. %6 and %11 carry
    // the same colour, as do %5 and %12; the higher number of each pair mostly serves disabled
    // states, which can thus be recoloured separately.
    return QStringLiteral(
               "QPushButton { padding: 6px 16px; border-radius: 16px; min-height: 20px; }"
               "QPushButton[ruolo=\"pieno\"] { background: %1; color: %2; border: none; }"
               "QPushButton[ruolo=\"pieno\"]:disabled { background: %11; color: %12; }"
               "QPushButton[ruolo=\"tonale\"] { background: %3; color: %4; border: none; }"
               "QPushButton[ruolo=\"tonale\"]:disabled { background: %11; color: %12; }"
               "QPushButton[ruolo=\"contorno\"] { background: transparent; color: %1; border: 1px solid %5; }"
               "QPushButton[ruolo=\"contorno\"]:checked { background: %3; color: %4; border: 1px solid %1; }"
               "QPushButton[ruolo=\"contorno\"]:disabled { color: %12; border: 1px solid %11; }"
               "QPushButton[ruolo=\"contorno\"][tipo=\"errore\"] { color: %14; border: 1px solid %14; }"
               "QPushButton[ruolo=\"pieno\"][tipo=\"terziario\"] { background: %7; color: %8; }"
               "QLineEdit { background: %6; border: 1px solid %5; border-radius: 6px; padding: 4px 6px; }"
               "QLineEdit:focus { border: 1px solid %1; }"
               "QLineEdit:disabled { color: %12; border: 1px solid %11; }"
               "QLabel[tipo=\"errore\"] { color: %14; }"
               "QLabel[evidenza=\"contenitore-terziario\"] { background: %7; color: %8; border-radius: 8px; "
               "padding: 4px 8px; }"
               "QLabel[ruolo=\"distintivo\"] { background: %1; color: %2; border-radius: 12px; min-width: "
               "24px; "
               "max-width: 24px; min-height: 24px; max-height: 24px; }"
               "QLabel[ruolo=\"chip\"] { border: 1px solid %5; border-radius: 8px; padding: 2px 8px; }"
               "QFrame[ruolo=\"contenitore\"] { background: %6; border-radius: 12px; }"
               "QFrame[ruolo=\"banner\"] { background: %3; color: %4; border-radius: 12px; }"
               "QFrame[ruolo=\"banner\"][tipo=\"errore\"] { background: %9; color: %10; }"
               "QFrame[ruolo=\"riga\"] { background: %6; border-radius: 12px; }"
               "QFrame[ruolo=\"riga\"]:focus { border: 2px solid %1; }"
               "QFrame[ruolo=\"riga\"][evidenza=\"contenitore-terziario\"] { background: %7; color: %8; }"
               "QFrame[ruolo=\"riga\"][evidenza=\"contenitore-secondario\"] { background: %3; color: %4; }"
               // A first-time note and an amend's header stand apart in the tertiary colours.
               "QFrame[ruolo=\"contenitore\"][evidenza=\"contenitore-terziario\"] { background: %7; color: "
               "%8; }"
               "QLabel[evidenza=\"contenitore-terziario\"] { background: %7; color: %8; border-radius: 8px; "
               "padding: 2px 8px; }"
               "QLabel[ruolo=\"titolo\"] { font-size: 16pt; }"
               "QLabel[ruolo=\"titolo-riga\"] { font-weight: 600; }"
               "QLabel[ruolo=\"sottotitolo\"] { color: %13; }"
               "QLabel[ruolo=\"titolo-sezione\"] { font-size: 13pt; font-weight: 600; }"
               // A text button: the primary colour, no frame.
               "QPushButton[ruolo=\"testo\"] { background: transparent; color: %1; border: none; }"
               "QPushButton[ruolo=\"testo\"]:hover { background: %3; }"
               // A chip that is on or off.
               "QPushButton[ruolo=\"chip\"] { border: 1px solid %5; border-radius: 8px; padding: 4px 12px; "
               "background: transparent; }"
               "QPushButton[ruolo=\"chip\"]:checked { background: %3; color: %4; border: 1px solid %3; }"
               // A segmented choice: joined buttons, the chosen one filled.
               "QPushButton[ruolo=\"segmento\"] { border: 1px solid %5; border-radius: 0px; background: "
               "transparent; padding: 6px 16px; }"
               "QPushButton[ruolo=\"segmento\"][posizione=\"primo\"] { border-top-left-radius: 16px; "
               "border-bottom-left-radius: 16px; }"
               "QPushButton[ruolo=\"segmento\"][posizione=\"ultimo\"] { border-top-right-radius: 16px; "
               "border-bottom-right-radius: 16px; }"
               "QPushButton[ruolo=\"segmento\"]:checked { background: %3; color: %4; }"
               "QComboBox[ruolo=\"tendina\"] { background: %6; border: 1px solid %5; border-radius: 6px; "
               "padding: 4px 8px; }"
               "QComboBox[ruolo=\"tendina\"]:focus { border: 1px solid %1; }"
               "QFrame[ruolo=\"divisore\"] { color: %12; }"
               "QFrame[ruolo=\"messaggio\"] { background: %3; color: %4; border-radius: 12px; }"
               "QFrame[ruolo=\"messaggio\"][tipo=\"errore\"] { background: %9; color: %10; }"
               "QPlainTextEdit { background: %6; border: 1px solid %5; border-radius: 6px; }"
               "QPlainTextEdit:focus { border: 1px solid %1; }")
        .arg(n(c.primario), n(c.suPrimario), n(c.contenitoreSecondario), n(c.suContenitoreSecondario),
             n(c.contorno), n(c.superficieContenitore), n(c.contenitoreTerziario),
             n(c.suContenitoreTerziario), n(c.contenitoreErrore))
        .arg(n(c.suContenitoreErrore), n(c.superficieContenitore), n(c.contorno), n(c.suSuperficieVariante),
             n(c.errore));
}

// Can be called again to switch scheme, since it sets style, icons, palette and sheet anew each
// time. The style comes before the palette because a style can bring its own standard palette. If
// Fusion cannot be created, the current style stays and the colours are still applied.
void applicaTema(QApplication& app, bool scuro)
{
    // Fusion draws what the palette says on every desktop.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    // Icons get the same flag as the colours, so both follow one scheme.
    usaTemaIcone(scuro);
    const Colori c = colori(scuro);
    QPalette p;
    p.setColor(QPalette::Window, c.superficie);
    p.setColor(QPalette::WindowText, c.suSuperficie);
    p.setColor(QPalette::Base, c.superficie);
    // DelegatoStorico fills its selected row with this colour, so it has to stay distinct from
    // Base.
    p.setColor(QPalette::AlternateBase, c.superficieContenitore);
    p.setColor(QPalette::Text, c.suSuperficie);
    p.setColor(QPalette::PlaceholderText, c.suSuperficieVariante);
    p.setColor(QPalette::Button, c.superficieContenitore);
    p.setColor(QPalette::ButtonText, c.suSuperficie);
    p.setColor(QPalette::Highlight, c.primario);
    p.setColor(QPalette::HighlightedText, c.suPrimario);
    p.setColor(QPalette::Link, c.primario);
    p.setColor(QPalette::ToolTipBase, c.superficieContenitore);
    p.setColor(QPalette::ToolTipText, c.suSuperficie);
    // These must follow the calls above: setColor without a group writes every group, and would
    // overwrite the disabled colours if it came later.
    p.setColor(QPalette::Disabled, QPalette::Text, c.contorno);
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.contorno);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.contorno);
    QApplication::setPalette(p);
    app.setStyleSheet(fogliDiStile(c));
}

// Lightness runs from 0 to 255, and 128 splits it in the middle. The schemes here fall clearly on
// either side: the light window #F6FBF5 has about 248, the dark one #0F1512 about 18. Given a
// palette that applicaTema has set, the answer is therefore the scheme in use, not the desktop's
// preference.
bool scuroDaPalette(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

} // namespace serrapasso
