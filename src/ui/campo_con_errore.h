#pragma once

#include <optional>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace serrapasso {

// A labelled text field with its explanatory line under it and its own error
// (in the error colour, under everything). One line is a QLineEdit; more, a
// QPlainTextEdit that many lines tall, where Enter does not break the line
// (the dialog's default button takes it). The label is the field's buddy.
class CampoConErrore : public QWidget
{
    Q_OBJECT

public:
    CampoConErrore(const QString& nome, const QString& etichetta, const QString& spiegazione = {},
                   int righe = 1, QWidget* genitore = nullptr);

    QString testo() const;
    void impostaTesto(const QString& testo);
    void impostaErrore(const std::optional<QString>& errore);
    std::optional<QString> errore() const;
    // A value that is not shown, nor offered to input methods' memory.
    void nascondi();
    void pulisci();
    QWidget* campo() const;
    QLineEdit* riga() const { return m_riga; }

Q_SIGNALS:
    void modificato();
    void invio();

protected:
    bool eventFilter(QObject* oggetto, QEvent* evento) override;

private:
    QLabel* m_etichetta;
    QLineEdit* m_riga = nullptr;
    QPlainTextEdit* m_area = nullptr;
    QLabel* m_errore;
};

} // namespace serrapasso
