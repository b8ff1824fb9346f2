#pragma once

// What a screen reader could not name: the showing fields and buttons of a
// window whose accessible interface has an empty name.

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

namespace serrapasso::prova {

inline QStringList senzaNome(QWidget* finestra)
{
    QStringList mancano;
    for (QWidget* w : finestra->findChildren<QWidget*>()) {
        const bool controllo = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                               qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                               qobject_cast<QTextEdit*>(w);
        if (!controllo || !w->isVisibleTo(finestra))
            continue;
        // A spin box's or a combo box's own line edit is named through its owner.
        if (qobject_cast<QLineEdit*>(w) && (qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ||
                                           qobject_cast<QComboBox*>(w->parentWidget())))
            continue;
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
        if (!i || i->text(QAccessible::Name).trimmed().isEmpty())
            mancano << (w->objectName().isEmpty() ? QStringLiteral("(senza objectName)") : w->objectName()) +
                           QStringLiteral(" (") + QString::fromLatin1(w->metaObject()->className()) + u')';
    }
    return mancano;
}

} // namespace serrapasso::prova
