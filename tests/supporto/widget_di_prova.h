#pragma once

// Widgets found by objectName, as the screen tests look at them.

#include <QLabel>
#include <QString>
#include <QWidget>

namespace serrapasso::prova {

template <typename T = QWidget> T* trova(QWidget* dove, const QString& nome)
{
    return dove->findChild<T*>(nome);
}

template <typename T = QWidget> T* trova(QWidget* dove, const char* nome)
{
    return dove->findChild<T*>(QString::fromLatin1(nome));
}

// Shown within `dove` (its own visibility aside); false when there is no such widget.
inline bool visibile(QWidget* dove, const char* nome)
{
    QWidget* w = trova(dove, nome);
    return w && w->isVisibleTo(dove);
}

// The text of a label, or "" when there is none.
inline QString testoDi(QWidget* dove, const char* nome)
{
    auto* l = trova<QLabel>(dove, nome);
    return l ? l->text() : QString();
}

} // namespace serrapasso::prova
