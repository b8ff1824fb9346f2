#pragma once

#include <functional>
#include <memory>
#include <QCoroTask>
#include <QWidget>

class QFrame;
class QTimer;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace serrapasso {

class AppStato;
struct GruppoApp;

// What every full-page decision card shares: a scrolling column of rows and
// cards, the state's error line, the busy flag and the decision flow, bound
// to the item's own group.
class SchedaDecisione : public QWidget
{
    Q_OBJECT

public:
    SchedaDecisione(AppStato& app, GruppoApp& gruppo, const QString& nome, QWidget* genitore = nullptr);

    bool occupata() const { return m_occupata; }

Q_SIGNALS:
    // Decided, or no longer pending: whoever shows the card takes it away.
    void chiusa();

protected:
    // Enables the controls after the flag and the state; called on every change.
    virtual void _aggiorna() = 0;

    // Marks the card busy and runs the decision. When it answers false and
    // the item still waits in its group (`inAttesa`), the card stays for
    // another try and the error line says why; otherwise it closes.
    void _decidi(std::function<QCoro::Task<bool>()> decisione, std::function<bool()> inAttesa);
    // The item's group engine, while the group lives.
    const GruppoApp* _gruppo() const;

    // The page's header, above the scrolling column: the back control and the title.
    QLabel* _intestazione(const QString& titolo, const QString& indietro = QStringLiteral("Indietro"));
    QLabel* _etichetta(const QString& nome, const QString& testo, const char* ruolo = nullptr,
                       QWidget* dove = nullptr);
    // An icon, a label and a selectable value; returns the value.
    QLabel* _riga(const QString& nome, const QString& icona, const QString& etichetta, const QString& valore);
    // A card of the column with its lines of text ("contenitore", "banner" with a kind, …).
    QFrame* _carta(const QString& nome, const QString& icona, const QStringList& righe, const QString& ruolo,
                   const QString& tipo = QString());
    QPushButton* _bottone(const QString& nome, const QString& icona, const QString& testo,
                          const QString& ruolo, const QString& tipo = QString());
    // The "Scade fra" row of an item that expires at `scade`: counted down
    // every second from the state's clock; at zero it says `scaduta` and the
    // card redraws with `_scaduta()` true.
    void _scadenza(const QString& nome, const QString& etichetta, qint64 scade, const QString& scaduta);
    void _aggiornaScadenza();
    // The countdown reached zero: nothing may be approved any more, only the card left.
    bool _scaduta() const;
    // The error line, last of the column; shows the state's `errore`.
    void _lineaErrore();
    void _aggiornaErrore();

    AppStato& m_app;
    QWidget* m_corpo = nullptr;
    QVBoxLayout* m_colonna = nullptr;
    bool m_occupata = false;

private:
    QVBoxLayout* m_fuori = nullptr;
    GruppoApp* m_gruppo;
    std::weak_ptr<const int> m_presenza;
    QLabel* m_stato = nullptr;
    QLabel* m_scade = nullptr;
    qint64 m_scadeAlle = 0;
    QString m_testoScaduta;
    QTimer* m_orologio = nullptr;
};

} // namespace serrapasso
