#pragma once

#include <QString>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;

namespace serrapasso {

// A segmented choice: a row of joined buttons, exactly one selected. Its
// buttons are `<name>.<value>`. `scelto` follows a person's click only;
// `imposta` emits nothing.
class Segmentato : public QWidget
{
    Q_OBJECT

public:
    explicit Segmentato(const QString& nome, QWidget* genitore = nullptr);

    void aggiungi(const QString& valore, const QString& testo, const QIcon& icona = QIcon());
    QString valore() const;
    void imposta(const QString& valore);

Q_SIGNALS:
    void scelto(const QString& valore);

private:
    QButtonGroup* m_gruppo;
    QHBoxLayout* m_riga;
    QStringList m_valori;
};

} // namespace serrapasso
