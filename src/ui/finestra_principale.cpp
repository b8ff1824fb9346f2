/*
 * Runs the main window, whose close button puts it away instead of ending it. closeEvent hides or
 * minimises it depending on the tray, and mostraFinestra undoes either; a real close needs
 * permettiChiusura first. The quit action merely emits esci, leaving the rest to whoever listens.
 */
#include "finestra_principale.h"

#include "icone.h"
#include "navigatore.h"

#include <QAction>
#include <QCloseEvent>
#include <QLoggingCategory>
#include <QMenuBar>

Q_LOGGING_CATEGORY(lcFinestra, "serrapasso.finestra", QtWarningMsg)

namespace serrapasso {

FinestraPrincipale::FinestraPrincipale(QWidget* radice, bool conVassoio, QWidget* genitore)
    : QMainWindow(genitore)
    , m_navigatore(new Navigatore(radice, this))
    , m_esci(new QAction(QStringLiteral("Esci"), this))
    , m_conVassoio(conVassoio)
{
    setObjectName(QStringLiteral("finestra"));
    setWindowIcon(iconaApplicazione());
    setCentralWidget(m_navigatore);
    resize(960, 680);
    m_esci->setObjectName(QStringLiteral("finestra.esci"));
    m_esci->setShortcut(QKeySequence::Quit);
    m_esci->setShortcutContext(Qt::ApplicationShortcut);
    // Added to the window itself, so the shortcut does not depend on the menu, which is empty and
    // hidden when there is a tray.
    addAction(m_esci);
    connect(m_esci, &QAction::triggered, this, &FinestraPrincipale::esci);
    impostaVassoio(conVassoio);
}

void FinestraPrincipale::impostaVassoio(bool conVassoio)
{
    m_conVassoio = conVassoio;
    // Without a tray the window itself offers the way out.
    menuBar()->clear();
    // The action belongs to the window, so clearing the menu bar does not destroy it and it can be
    // put in a new menu.
    if (!m_conVassoio)
        menuBar()->addMenu(QStringLiteral("Serrapasso"))->addAction(m_esci);
    menuBar()->setVisible(!m_conVassoio);
}

void FinestraPrincipale::mostraFinestra()
{
    // show() alone would leave a minimised window minimised.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    qCInfo(lcFinestra, "finestra mostrata");
}

void FinestraPrincipale::closeEvent(QCloseEvent* evento)
{
    if (m_puoChiudere) {
        evento->accept();
        return;
    }
    evento->ignore();
    if (m_conVassoio) {
        hide();
        qCInfo(lcFinestra, "finestra nascosta");
    } else {
        showMinimized();
    }
}

} // namespace serrapasso
