/*
 * Draws each row as a name with a painted combo box, and lays a real Tendina over the same
 * rectangle while the row is edited. setEditorData fills the editor from the model. A person's
 * choice marks the editor with a property and emits commitData, which makes the view call
 * setModelData; closeEditor then ends the edit. A view also commits when an editor loses focus,
 * and without the mark that commit is ignored.
 */
#include "delegato_limiti.h"

#include "modello_limiti.h"
#include "ui/tendina.h"

#include <QApplication>
#include <QPainter>
#include <QStandardItemModel>
#include <QTimer>

namespace serrapasso {

namespace {

constexpr int margine = 8;
constexpr int larghezzaScelta = 190;

// Set on the drop-down by a person's choice: only then is the model written.
constexpr const char* proprieta = "scelto";

} // namespace

QRect DelegatoLimiti::rettangoloScelta(const QRect& riga)
{
    // A row 600 wide gives a box of 190, one 300 wide a box of 150, so a narrow row keeps half for
    // the name. Painting and editor geometry both use this rectangle, so the two boxes coincide.
    const int larghezza = std::min(larghezzaScelta, riga.width() / 2);
    return {riga.right() - margine - larghezza, riga.top() + 4, larghezza, riga.height() - 8};
}

QSize DelegatoLimiti::sizeHint(const QStyleOptionViewItem& opzioni, const QModelIndex&) const
{
    return {300, QFontMetrics(opzioni.font).lineSpacing() + 20};
}

void DelegatoLimiti::paint(QPainter* p, const QStyleOptionViewItem& opzioni, const QModelIndex& indice) const
{
    p->save();
    const QPalette& pal = opzioni.palette;
    const QRect r = opzioni.rect;
    if (opzioni.state & QStyle::State_HasFocus) {
        p->setPen(QPen(pal.color(QPalette::Highlight), 1));
        p->drawRect(r.adjusted(0, 0, -1, -1));
    }
    const QRect scelta = rettangoloScelta(r);
    const int x = r.left() + margine;
    const QFontMetrics fm(opzioni.font);
    p->setPen(pal.color(QPalette::Text));
    p->drawText(
        QRect(x, r.top(), scelta.left() - margine - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
        fm.elidedText(indice.data(Qt::DisplayRole).toString(), Qt::ElideRight, scelta.left() - margine - x));

    // The model grants ItemIsEditable only to a titolare; for anyone else the box is drawn
    // disabled.
    const bool attivo = indice.flags() & Qt::ItemIsEditable;
    QStyleOptionComboBox combo;
    // initFrom fills in the rectangle, state and palette of the whole widget, so the row's own
    // values must be set after it.
    combo.initFrom(opzioni.widget);
    combo.rect = scelta;
    combo.currentText = indice.data(ModelloLimiti::Testo).toString();
    combo.state = attivo ? (QStyle::State_Enabled | QStyle::State_Active) : QStyle::State_None;
    combo.palette.setCurrentColorGroup(attivo ? QPalette::Active : QPalette::Disabled);
    QStyle* stile = opzioni.widget ? opzioni.widget->style() : QApplication::style();
    stile->drawComplexControl(QStyle::CC_ComboBox, &combo, p, opzioni.widget);
    stile->drawControl(QStyle::CE_ComboBoxLabel, &combo, p, opzioni.widget);
    p->restore();
}

QWidget* DelegatoLimiti::createEditor(QWidget* genitore, const QStyleOptionViewItem&,
                                      const QModelIndex&) const
{
    auto* tendina = new Tendina(QStringLiteral("permessi.limite.scelta"), {}, genitore);
    tendina->setAccessibleName(QStringLiteral("Limite"));
    for (const SceltaLimite& s : scelteLimite())
        tendina->addItem(s.mostrato, s.valore);
    connect(tendina, &QComboBox::activated, this, [this, tendina] {
        // The mark has to be there before commitData, since setModelData runs in answer to that
        // signal.
        tendina->setProperty(proprieta, true);
        Q_EMIT const_cast<DelegatoLimiti*>(this)->commitData(tendina);
        Q_EMIT const_cast<DelegatoLimiti*>(this)->closeEditor(tendina);
    });
    // Opened by a click on the drawn drop-down: its list opens at once.
    QTimer::singleShot(0, tendina, [tendina] {
        // Waiting for the event loop gives the view time to place the editor. If the row was
        // opened with Enter and the pointer is elsewhere, the list stays closed.
        if (tendina->underMouse())
            tendina->showPopup();
    });
    return tendina;
}

void DelegatoLimiti::setEditorData(QWidget* editor, const QModelIndex& indice) const
{
    auto* tendina = qobject_cast<QComboBox*>(editor);
    if (!tendina)
        return;
    const QString valore = indice.data(ModelloLimiti::Valore).toString();
    const QSignalBlocker zitto(tendina);
    // Drop an extra entry from an earlier value, then add the one this value needs.
    while (tendina->count() > scelteLimite().size())
        tendina->removeItem(tendina->count() - 1);
    int i = tendina->findData(valore);
    // A stored "minuti:30" is none of the six, so "fino a 30 min" is added at index 6. It shows as
    // current, but is disabled and cannot be picked.
    if (i < 0) {
        tendina->addItem(indice.data(ModelloLimiti::Testo).toString(), valore);
        i = tendina->count() - 1;
        if (auto* m = qobject_cast<QStandardItemModel*>(tendina->model()))
            m->item(i)->setEnabled(false);
    }
    tendina->setCurrentIndex(i);
}

void DelegatoLimiti::setModelData(QWidget* editor, QAbstractItemModel* modello,
                                  const QModelIndex& indice) const
{
    auto* tendina = qobject_cast<QComboBox*>(editor);
    if (!tendina || !tendina->property(proprieta).toBool())
        return;
    // The mark serves one commit; a later one from a lost focus finds it false.
    tendina->setProperty(proprieta, false);
    modello->setData(indice, tendina->currentData(), ModelloLimiti::Valore);
}

void DelegatoLimiti::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& opzioni,
                                          const QModelIndex&) const
{
    editor->setGeometry(rettangoloScelta(opzioni.rect));
}

} // namespace serrapasso
