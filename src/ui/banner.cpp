/*
 * Builds a framed row of icon, wrapping text and a button that starts hidden. The text and the
 * button are set separately, so either can change while the banner stays up. A click runs
 * whichever action was stored last.
 */
#include "banner.h"

#include "icone.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace serrapasso {

Banner::Banner(const QString& nome, const QString& icona, QWidget* genitore)
    : QFrame(genitore)
    , m_testo(new QLabel(this))
    , m_bottone(new QPushButton(this))
{
    setObjectName(nome);
    setProperty("ruolo", QStringLiteral("banner"));
    auto* riga = new QHBoxLayout(this);
    auto* simbolo = new QLabel(this);
    simbolo->setPixmap(icon(icona).pixmap(20, 20));
    m_testo->setObjectName(nome + QStringLiteral(".testo"));
    m_testo->setTextFormat(Qt::PlainText);
    m_testo->setWordWrap(true);
    m_bottone->setObjectName(nome + QStringLiteral(".azione"));
    m_bottone->setProperty("ruolo", QStringLiteral("tonale"));
    m_bottone->hide();
    connect(m_bottone, &QPushButton::clicked, this, [this] {
        // A label may come without an action: the button then shows and a click does nothing.
        if (m_azione)
            m_azione();
    });
    riga->addWidget(simbolo);
    riga->addWidget(m_testo, 1);
    riga->addWidget(m_bottone);
}

void Banner::imposta(const QString& testo)
{
    m_testo->setText(testo);
}

void Banner::impostaAzione(const QString& etichetta, std::function<void()> azione)
{
    // Replaced even when the label is empty, so a removed button leaves no old action behind.
    m_azione = std::move(azione);
    m_bottone->setText(etichetta);
    m_bottone->setVisible(!etichetta.isEmpty());
}

} // namespace serrapasso
