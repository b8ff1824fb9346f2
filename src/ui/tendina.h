#pragma once

#include <QComboBox>

namespace serrapasso {

// A drop-down in the theme, named for tests, wide enough for its longest
// entry. React to `activated` (a person's choice), never to
// `currentIndexChanged`.
class Tendina : public QComboBox
{
    Q_OBJECT

public:
    Tendina(const QString& nome, const QStringList& voci = {}, QWidget* genitore = nullptr);
};

} // namespace serrapasso
