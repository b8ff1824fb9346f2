#pragma once

#include <QLabel>

namespace serrapasso {

// A small rounded label (a project, a state): plain text, styled by the theme.
class Chip : public QLabel
{
    Q_OBJECT

public:
    Chip(const QString& nome, const QString& testo = QString(), QWidget* genitore = nullptr);
};

} // namespace serrapasso
