#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

namespace serrapasso {

class AppStato;

// The icon in the notification area: "Apri Serrapasso", a separator and
// "Esci"; a click shows the window; the tooltip counts what waits in every
// group, recounted on every event that adds or settles something.
class Vassoio : public QObject
{
    Q_OBJECT

public:
    explicit Vassoio(AppStato& app, QObject* genitore = nullptr);

    // False when the desktop has no notification area.
    static bool disponibile();
    void mostra();
    QString suggerimento() const { return m_icona.toolTip(); }
    QMenu* menu() { return &m_menu; }

    // "Serrapasso", or "Serrapasso · N in attesa".
    static QString testoSuggerimento(int inAttesa);

Q_SIGNALS:
    void apri();
    void esci();

private:
    void _riconta();

    AppStato& m_app;
    QSystemTrayIcon m_icona;
    QMenu m_menu;
};

} // namespace serrapasso
