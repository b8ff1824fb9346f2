/*
 * Asks for one day in a modal dialog made of a calendar and the button row, and gives it back to
 * the awaiting coroutine. OK and activating a day both end in the dialog's accept; its accepted
 * signal copies the chosen day into a shared value, which the coroutine returns once
 * attendiDialogo resumes it.
 */
#include "dialogo_data.h"

#include "dialoghi.h"
#include "dialogo_verificato.h"

#include <memory>
#include <QCalendarWidget>
#include <QVBoxLayout>

namespace serrapasso {

QCoro::Task<std::optional<QDate>> scegliData(QWidget* genitore, QDate minima, QDate mostrata, QDate massima)
{
    auto* d = new DialogoVerificato(QStringLiteral("data"), QStringLiteral("Scadenza"), genitore);
    auto* calendario = new QCalendarWidget(d);
    calendario->setObjectName(QStringLiteral("data.calendario"));
    // The range is set before the day, so `mostrata` is chosen within the new limits and not
    // within the calendar's default ones.
    calendario->setDateRange(minima, massima);
    calendario->setSelectedDate(mostrata);
    calendario->setGridVisible(false);
    calendario->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // Qt's month arrows carry no name of their own for a screen reader.
    for (const auto& [nome, detto] : {std::pair{"qt_calendar_prevmonth", "Mese precedente"},
                                      std::pair{"qt_calendar_nextmonth", "Mese successivo"}})
        if (auto* b = calendario->findChild<QWidget*>(QString::fromLatin1(nome)))
            b->setAccessibleName(QString::fromUtf8(detto));
    auto* colonna = new QVBoxLayout(d);
    colonna->addWidget(calendario);
    colonna->addWidget(bottoniDialogo(d, QStringLiteral("OK")));
    // Enter or a double click on a day answers at once, without going through OK.
    QObject::connect(calendario, &QCalendarWidget::activated, d, &QDialog::accept);
    // Read when the answer comes, while the dialog still exists.
    auto scelta = std::make_shared<QDate>();
    QObject::connect(d, &QDialog::accepted, calendario,
                     [calendario, scelta] { *scelta = calendario->selectedDate(); });
    const bool ok = co_await attendiDialogo(d);
    // An accepted dialog with no valid day counts as cancelled, so a caller that gets a date need
    // not check it.
    if (!ok || !scelta->isValid())
        co_return std::nullopt;
    co_return *scelta;
}

} // namespace serrapasso
