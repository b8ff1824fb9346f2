/*
 * Stacks a label, an editor, an optional explanation and an error line that starts hidden. The
 * constructor creates one of two editors, and the other pointer stays null for the widget's life;
 * the accessors choose by testing m_riga. Edits and Enter from either editor leave through the
 * same two signals.
 */
#include "campo_con_errore.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace serrapasso {

CampoConErrore::CampoConErrore(const QString& nome, const QString& etichetta, const QString& spiegazione,
                               int righe, QWidget* genitore)
    : QWidget(genitore)
    , m_etichetta(new QLabel(etichetta, this))
    , m_errore(new QLabel(this))
{
    setObjectName(nome);
    auto* colonna = new QVBoxLayout(this);
    colonna->setContentsMargins(0, 0, 0, 0);
    colonna->setSpacing(2);
    m_etichetta->setTextFormat(Qt::PlainText);
    m_etichetta->setWordWrap(true);
    colonna->addWidget(m_etichetta);
    if (righe <= 1) {
        m_riga = new QLineEdit(this);
        m_riga->setObjectName(nome + QStringLiteral(".campo"));
        // textEdited fires for the user's edits and not for setText, so impostaTesto on a single
        // line does not emit modificato. The area below uses textChanged, which fires for both.
        connect(m_riga, &QLineEdit::textEdited, this, &CampoConErrore::modificato);
        connect(m_riga, &QLineEdit::returnPressed, this, &CampoConErrore::invio);
        m_etichetta->setBuddy(m_riga);
        colonna->addWidget(m_riga);
    } else {
        m_area = new QPlainTextEdit(this);
        m_area->setObjectName(nome + QStringLiteral(".campo"));
        m_area->setTabChangesFocus(true);
        // Room for the lines, the document margin above and below, and 8 pixels more: 3 lines of
        // 17 with a margin of 4 make 51 + 8 + 8 = 67.
        const int alta = m_area->fontMetrics().lineSpacing() * righe +
                         static_cast<int>(m_area->document()->documentMargin() * 2) + 8;
        m_area->setFixedHeight(alta);
        // A text area has no returnPressed signal, so Enter is caught in eventFilter.
        m_area->installEventFilter(this);
        connect(m_area, &QPlainTextEdit::textChanged, this, &CampoConErrore::modificato);
        m_etichetta->setBuddy(m_area);
        colonna->addWidget(m_area);
    }
    if (!spiegazione.isEmpty()) {
        auto* spiega = new QLabel(spiegazione, this);
        spiega->setObjectName(nome + QStringLiteral(".spiegazione"));
        spiega->setTextFormat(Qt::PlainText);
        spiega->setWordWrap(true);
        spiega->setProperty("ruolo", QStringLiteral("sottotitolo"));
        colonna->addWidget(spiega);
    }
    m_errore->setObjectName(nome + QStringLiteral(".errore"));
    m_errore->setTextFormat(Qt::PlainText);
    m_errore->setWordWrap(true);
    m_errore->setProperty("tipo", QStringLiteral("errore"));
    m_errore->hide();
    colonna->addWidget(m_errore);
}

QWidget* CampoConErrore::campo() const
{
    return m_riga ? static_cast<QWidget*>(m_riga) : m_area;
}

QString CampoConErrore::testo() const
{
    return m_riga ? m_riga->text() : m_area->toPlainText();
}

void CampoConErrore::impostaTesto(const QString& testo)
{
    if (m_riga)
        m_riga->setText(testo);
    else
        m_area->setPlainText(testo);
}

void CampoConErrore::impostaErrore(const std::optional<QString>& errore)
{
    m_errore->setText(errore.value_or(QString()));
    // Visibility follows whether there is a value, not its text: an empty string still counts as
    // an error.
    m_errore->setVisible(errore.has_value());
}

std::optional<QString> CampoConErrore::errore() const
{
    // isHidden looks at this label's own flag. isVisible would also be false while the window is
    // not shown yet, and a set error would read as none.
    if (m_errore->isHidden())
        return std::nullopt;
    return m_errore->text();
}

void CampoConErrore::nascondi()
{
    // Echo modes belong to QLineEdit, so a field of several lines is left as it is.
    if (!m_riga)
        return;
    m_riga->setEchoMode(QLineEdit::Password);
    m_riga->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                Qt::ImhNoAutoUppercase);
}

void CampoConErrore::pulisci()
{
    // Overwritten before it is cleared, so the old text's buffer holds no copy.
    const QString vuoto(testo().size(), u' ');
    // On a single line neither call emits modificato; on an area setPlainText does, so its
    // listeners run during the clearing.
    impostaTesto(vuoto);
    impostaTesto(QString());
}

bool CampoConErrore::eventFilter(QObject* oggetto, QEvent* evento)
{
    if (oggetto == m_area && evento->type() == QEvent::KeyPress) {
        const auto* tasto = static_cast<QKeyEvent*>(evento);
        // Modifiers are not looked at, so Shift+Enter submits too. Returning true keeps the key
        // from the editor, which would break the line.
        if (tasto->key() == Qt::Key_Return || tasto->key() == Qt::Key_Enter) {
            Q_EMIT invio();
            return true;
        }
    }
    return QWidget::eventFilter(oggetto, evento);
}

} // namespace serrapasso
