#pragma once

#include <QPushButton>

namespace serrapasso {

// A chip that is on or off (a project chosen for a person): a checkable
// button in the chip's shape, with a tick while it is on.
class ChipScelta : public QPushButton
{
    Q_OBJECT

public:
    ChipScelta(const QString& nome, const QString& testo, QWidget* genitore = nullptr);
};

} // namespace serrapasso
