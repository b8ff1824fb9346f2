/*
 * Keeps the pages in index order: 0 is the root, the last index is the top. Pages leave through
 * indietro, which drops the top one, focuses the one below and emits cambiata; chiudi and
 * allaRadice repeat it.
 */
#include "navigatore.h"

#include "core/comune/attesa.h"
#include "pagina_con_esito.h"

#include <QKeySequence>
#include <QShortcut>

namespace serrapasso {

Navigatore::Navigatore(QWidget* radice, QWidget* genitore)
    : QStackedWidget(genitore)
{
    setObjectName(QStringLiteral("navigatore"));
    addWidget(radice);
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QShortcut::activated, this, [this] { indietro(); });
    auto* dietro = new QShortcut(QKeySequence(QKeySequence::Back), this);
    dietro->setContext(Qt::WidgetWithChildrenShortcut);
    connect(dietro, &QShortcut::activated, this, [this] { indietro(); });
}

void Navigatore::apri(QWidget* pagina)
{
    addWidget(pagina);
    setCurrentWidget(pagina);
    // The keyboard follows the page: Esc and "back" reach the navigator only
    // from a focus inside it, and a page opened by a click has none yet.
    pagina->setFocus(Qt::OtherFocusReason);
    Q_EMIT cambiata();
}

QCoro::Task<bool> Navigatore::apriEAttendi(PaginaConEsito* pagina)
{
    Attesa<bool> attesa;
    const auto risolvi = attesa.risolutore();
    connect(pagina, &PaginaConEsito::conclusa, this, [this, pagina, risolvi] {
        // The answer true goes in before chiudi, because the page's destruction later calls
        // risolvi(false): the first answer has to be the one that stands.
        risolvi(true);
        chiudi(pagina);
    });
    connect(pagina, &QObject::destroyed, [risolvi] { risolvi(false); });
    apri(pagina);
    co_return co_await attesa;
}

void Navigatore::chiudi(QWidget* pagina)
{
    // indexOf gives -1 for a page that is not here and 0 for the root; both are left alone.
    if (indexOf(pagina) < 1)
        return;
    // With root, A, B and C, closing A pops C and B here, then A below.
    while (count() > 1 && widget(count() - 1) != pagina)
        indietro();
    indietro();
}

bool Navigatore::indietro()
{
    if (count() <= 1)
        return false;
    QWidget* cima = widget(count() - 1);
    // removeWidget does not delete the page, and deleteLater lets a handler of that page finish
    // first.
    removeWidget(cima);
    cima->deleteLater();
    setCurrentIndex(count() - 1);
    currentWidget()->setFocus(Qt::OtherFocusReason);
    Q_EMIT cambiata();
    return true;
}

void Navigatore::allaRadice()
{
    while (indietro()) {
    }
}

} // namespace serrapasso
