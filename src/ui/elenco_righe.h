#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace serrapasso {

class RigaTreLinee;

// A column of keyed rows redrawn in place: each redraw names the keys in
// order, rows already shown are kept (with their focus), new ones made, the
// rest dropped. Rows are `<prefix>.<key>`.
class ElencoRighe : public QWidget
{
    Q_OBJECT

public:
    explicit ElencoRighe(const QString& prefisso, QWidget* genitore = nullptr);

    QList<RigaTreLinee*> sincronizza(const QStringList& chiavi);

private:
    QString m_prefisso;
    QVBoxLayout* m_colonna;
    QHash<QString, QPointer<RigaTreLinee>> m_righe;
};

} // namespace serrapasso
