/*
 * Builds a list row from an icon, a title, a subtitle and trailing controls, and runs the
 * callbacks its owner gives it. Setters may be called again at each redraw: they change the
 * existing widgets instead of rebuilding the row. The button and the icon buttons are connected
 * once and look up their stored action at the moment of the click. The row's own action is run
 * from the mouse and key handlers.
 */
#include "riga_tre_linee.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace serrapasso {

// Object names derive from `nome`: a row named "a" has "a.titolo", "a.sottotitolo" and
// "a.bottone", and its icon buttons later follow the same pattern.
RigaTreLinee::RigaTreLinee(const QString& nome, QWidget* genitore)
    : QFrame(genitore)
    , m_icona(new QLabel(this))
    , m_titolo(new QLabel(this))
    , m_sottotitolo(new QLabel(this))
    , m_bottone(new QPushButton(this))
{
    setObjectName(nome);
    setProperty("ruolo", QStringLiteral("riga"));
    // Lets the row take the focus by Tab as well as by click; without it the keys handled in
    // `keyPressEvent` would not reach the row.
    setFocusPolicy(Qt::StrongFocus);
    // The icon's place is kept even without one: the texts of a column of rows line up.
    m_icona->setFixedSize(24, 24);
    m_titolo->setObjectName(nome + QStringLiteral(".titolo"));
    m_titolo->setTextFormat(Qt::PlainText);
    m_titolo->setProperty("ruolo", QStringLiteral("titolo-riga"));
    m_titolo->setWordWrap(true); // a narrow window wraps a long title instead of cutting the row
    m_sottotitolo->setObjectName(nome + QStringLiteral(".sottotitolo"));
    m_sottotitolo->setTextFormat(Qt::PlainText);
    m_sottotitolo->setWordWrap(true);
    m_sottotitolo->setProperty("ruolo", QStringLiteral("sottotitolo"));
    m_bottone->setObjectName(nome + QStringLiteral(".bottone"));
    m_bottone->setProperty("ruolo", QStringLiteral("pieno"));
    m_bottone->hide();
    // The connection reads `m_azioneBottone` at click time, so `impostaBottone` can replace the
    // action without reconnecting, and an empty action does nothing.
    connect(m_bottone, &QPushButton::clicked, this, [this] {
        if (m_azioneBottone)
            m_azioneBottone();
    });
    auto* testi = new QVBoxLayout;
    testi->setSpacing(2);
    testi->addWidget(m_titolo);
    testi->addWidget(m_sottotitolo);
    m_riga = new QHBoxLayout(this);
    m_riga->addWidget(m_icona, 0, Qt::AlignTop);
    m_riga->addLayout(testi, 1);
    m_riga->addWidget(m_bottone, 0, Qt::AlignVCenter);
}

void RigaTreLinee::imposta(const QIcon& icona, const QString& titolo, const QString& sottotitolo)
{
    m_icona->setPixmap(icona.pixmap(24, 24));
    m_titolo->setText(titolo);
    m_sottotitolo->setText(sottotitolo);
    // No empty line under a title alone: it sits in the middle of its row.
    m_sottotitolo->setVisible(!sottotitolo.isEmpty());
}

// An unset property reads as an empty string, so asking for "" on a new row returns at once.
// Otherwise the style is taken off and applied again, because a style sheet does not re-evaluate
// its property selectors when a property changes.
void RigaTreLinee::evidenzia(const QString& ruolo)
{
    if (property("evidenza").toString() == ruolo)
        return;
    setProperty("evidenza", ruolo);
    style()->unpolish(this);
    style()->polish(this);
}

void RigaTreLinee::impostaBottone(const QString& etichetta, std::function<void()> azione,
                                  const QString& ruolo)
{
    // Stored even when empty: a call that gives only a label drops the previous action. The
    // enabled state is left alone and belongs to `abilitaBottone`.
    m_azioneBottone = std::move(azione);
    m_bottone->setText(etichetta);
    m_bottone->setVisible(!etichetta.isEmpty());
    if (m_bottone->property("ruolo").toString() != ruolo) {
        m_bottone->setProperty("ruolo", ruolo);
        m_bottone->style()->unpolish(m_bottone);
        m_bottone->style()->polish(m_bottone);
    }
}

void RigaTreLinee::aggiungiInCoda(QWidget* widget)
{
    // Trailing widgets stand in the order they were added, so an icon button first created after
    // this call comes after the widget.
    m_riga->addWidget(widget, 0, Qt::AlignVCenter);
}

void RigaTreLinee::sottotitoloSelezionabile()
{
    m_sottotitolo->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void RigaTreLinee::abilitaBottone(bool abilitato)
{
    m_bottone->setEnabled(abilitato);
}

QToolButton* RigaTreLinee::impostaIcona(const QString& chiave, const QIcon& icona,
                                        const QString& suggerimento, std::function<void()> azione)
{
    // The action is replaced on each call, while the button is created only the first time its key
    // is seen. An existing button therefore keeps its place in the row.
    m_azioniIcone.insert(chiave, std::move(azione));
    QToolButton* b = m_icone.value(chiave);
    if (!b) {
        b = new QToolButton(this);
        b->setObjectName(objectName() + u'.' + chiave);
        b->setIconSize(QSize(22, 22));
        b->setAutoRaise(true);
        // Captures the key, not the action, so the latest one stored runs. `fai` is a copy, which
        // stays valid if the action changes its own entry in the table.
        connect(b, &QToolButton::clicked, this, [this, chiave] {
            if (const auto fai = m_azioniIcone.value(chiave))
                fai();
        });
        m_riga->addWidget(b, 0, Qt::AlignVCenter);
        m_icone.insert(chiave, b);
    }
    b->setIcon(icona);
    b->setToolTip(suggerimento);
    b->setAccessibleName(suggerimento);
    return b;
}

void RigaTreLinee::togliIcona(const QString& chiave)
{
    // With an unknown key `take` gives null and the deletion does nothing. Otherwise the button
    // goes at once, and the pointer that `impostaIcona` returned must not be used again.
    delete m_icone.take(chiave);
    m_azioniIcone.remove(chiave);
}

void RigaTreLinee::mouseReleaseEvent(QMouseEvent* evento)
{
    // Releasing outside the row cancels the click: on a row 300 wide, a release at x = 310 runs
    // nothing.
    if (evento->button() == Qt::LeftButton && rect().contains(evento->position().toPoint()) && m_azione)
        m_azione();
    QFrame::mouseReleaseEvent(evento);
}

void RigaTreLinee::keyPressEvent(QKeyEvent* evento)
{
    if ((evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter ||
         evento->key() == Qt::Key_Space) &&
        m_azione) {
        m_azione();
        // Returning here keeps the key from the base class, which would pass it on to the parent,
        // where Enter could also press a dialog's default button.
        return;
    }
    QFrame::keyPressEvent(evento);
}

} // namespace serrapasso
