#pragma once

#include <optional>
#include <QCoroTask>
#include <QString>

class QWidget;

namespace serrapasso {

// What "Nuovo progetto" asked for: the name as typed, the collection trimmed or none.
struct ProgettoNuovo
{
    QString nome;
    std::optional<QString> raccolta;
};

// The dialog "Nuovo progetto"; none when cancelled or the name is blank.
QCoro::Task<std::optional<ProgettoNuovo>> chiediProgetto(QWidget* genitore);

} // namespace serrapasso
