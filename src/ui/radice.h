#pragma once

#include "app_stato/fase.h"

#include <functional>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QStackedWidget;

namespace serrapasso {

class AppStato;
class Home;
class SchermataConfigurazione;

// The root view: by the active group's phase, a busy indicator (or the
// start-up error), the set-up screen or the home screen. Its pages are built
// once and kept; a change of the application state redraws them in place,
// once per turn of the event loop however many changes came.
class Radice : public QWidget
{
    Q_OBJECT

public:
    explicit Radice(AppStato& app, QWidget* genitore = nullptr);

    // The page shown now: "radice.avvio", "configurazione" or "home".
    QWidget* paginaAttuale() const;
    Home* home() const { return m_home; }

    // The desktop notifications' test, for the screens that offer it (the
    // settings); nothing until the application gives it.
    void impostaProvaNotifiche(std::function<void()> prova) { m_provaNotifiche = std::move(prova); }
    void provaNotifiche() const
    {
        if (m_provaNotifiche)
            m_provaNotifiche();
    }

Q_SIGNALS:
    // After every redraw (the window's title may have changed).
    void ridisegnata();

private:
    void _ridisegna();
    QWidget* _paginaAvvio();

    AppStato& m_app;
    QStackedWidget* m_pagine;
    QWidget* m_avvio = nullptr;
    QProgressBar* m_occupato = nullptr;
    QLabel* m_erroreAvvio = nullptr;
    SchermataConfigurazione* m_configurazione = nullptr;
    Home* m_home = nullptr;
    QTimer m_ridisegno;
    std::function<void()> m_provaNotifiche;
};

} // namespace serrapasso
