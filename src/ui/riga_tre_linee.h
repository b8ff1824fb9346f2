#pragma once

#include <functional>
#include <QFrame>
#include <QHash>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace serrapasso {

// A list row of three lines: an icon, a title and a two-line subtitle, an
// optional trailing button; a click on the row runs its action, if any.
class RigaTreLinee : public QFrame
{
    Q_OBJECT

public:
    explicit RigaTreLinee(const QString& nome, QWidget* genitore = nullptr);

    void imposta(const QIcon& icona, const QString& titolo, const QString& sottotitolo);
    // "contenitore-terziario", "contenitore-secondario" or "" for none.
    void evidenzia(const QString& ruolo);
    void impostaAzione(std::function<void()> azione) { m_azione = std::move(azione); }
    // A trailing button; an empty label removes it.
    // `ruolo`: the button's style role ("pieno", "testo", …).
    void impostaBottone(const QString& etichetta, std::function<void()> azione = {},
                        const QString& ruolo = QStringLiteral("pieno"));
    void abilitaBottone(bool abilitato);
    // A trailing icon button `<row>.<chiave>`, its tooltip also its name for
    // a screen reader; set again with the same key, the same button changes
    // (a redraw keeps its focus).
    QToolButton* impostaIcona(const QString& chiave, const QIcon& icona, const QString& suggerimento,
                              std::function<void()> azione);
    void togliIcona(const QString& chiave);
    // A widget of the caller's at the end of the row (a switch, more buttons).
    void aggiungiInCoda(QWidget* widget);
    // The subtitle can be selected and copied with the mouse.
    void sottotitoloSelezionabile();

protected:
    void mouseReleaseEvent(QMouseEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;

private:
    QLabel* m_icona;
    QLabel* m_titolo;
    QLabel* m_sottotitolo;
    QPushButton* m_bottone;
    QHBoxLayout* m_riga;
    QHash<QString, QToolButton*> m_icone;
    QHash<QString, std::function<void()>> m_azioniIcone;
    std::function<void()> m_azione;
    std::function<void()> m_azioneBottone;
};

} // namespace serrapasso
