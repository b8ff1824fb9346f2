#pragma once

#include <functional>
#include <QDialog>

namespace serrapasso {

// A dialog whose "yes" is checked first: while `verifica` answers false (it
// shows its own error in the dialog), the dialog stays open with what was typed.
class DialogoVerificato : public QDialog
{
    Q_OBJECT

public:
    explicit DialogoVerificato(const QString& nome, const QString& titolo, QWidget* genitore = nullptr);

    void impostaVerifica(std::function<bool()> verifica) { m_verifica = std::move(verifica); }
    void accept() override;

private:
    std::function<bool()> m_verifica;
};

// "Annulla" and a filled `si` in a row, wired to the dialog: `<name>.annulla`, `<name>.conferma`.
QWidget* bottoniDialogo(QDialog* dialogo, const QString& si, const QString& no = QStringLiteral("Annulla"));

} // namespace serrapasso
