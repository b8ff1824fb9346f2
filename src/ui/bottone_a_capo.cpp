/*
 * Lays an icon label and a wrapping text label over a push button whose own text is left unset.
 * The size methods therefore work from the inner label, and the layout learns the height from
 * heightForWidth.
 */
#include "bottone_a_capo.h"

#include <QHBoxLayout>
#include <QLabel>

namespace serrapasso {

namespace {

constexpr int margine = 16; // as the theme's button padding
constexpr int lato = 20;    // the icon's size

} // namespace

BottoneACapo::BottoneACapo(const QIcon& icona, QWidget* genitore)
    : QPushButton(genitore)
    , m_testo(new QLabel(this))
{
    auto* riga = new QHBoxLayout(this);
    riga->setContentsMargins(margine, 6, margine, 6);
    auto* simbolo = new QLabel(this);
    simbolo->setPixmap(icona.pixmap(lato, lato));
    riga->addWidget(simbolo, 0, Qt::AlignVCenter);
    m_testo->setTextFormat(Qt::PlainText);
    m_testo->setWordWrap(true);
    m_testo->setAlignment(Qt::AlignCenter);
    // Clicks go to the button, not to the labels on it.
    m_testo->setAttribute(Qt::WA_TransparentForMouseEvents);
    simbolo->setAttribute(Qt::WA_TransparentForMouseEvents);
    riga->addWidget(m_testo, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void BottoneACapo::impostaTesto(const QString& testo)
{
    m_testo->setText(testo);
    // The button has no text of its own, so a screen reader gets the sentence from here.
    setAccessibleName(testo);
    updateGeometry();
}

QString BottoneACapo::testo() const
{
    return m_testo->text();
}

QSize BottoneACapo::sizeHint() const
{
    return QSize(m_testo->sizeHint().width() + lato + 3 * margine, heightForWidth(width()));
}

QSize BottoneACapo::minimumSizeHint() const
{
    // Leaves the text 80 pixels: 20 + 48 + 80 = 148 wide.
    return QSize(lato + 3 * margine + 80, heightForWidth(lato + 3 * margine + 80));
}

int BottoneACapo::heightForWidth(int larghezza) const
{
    // The inverse of that sum, but never under 40: a width of 100 leaves 32, so 40 is used.
    const int perIlTesto = std::max(40, larghezza - lato - 3 * margine);
    // Of the 14, 12 are the layout's top and bottom margins.
    return std::max(36, m_testo->heightForWidth(perIlTesto) + 14);
}

} // namespace serrapasso
