/*
 * Provides a dialog that can refuse its own "yes", and the button row that goes with it. The row
 * connects "yes" to QDialog::accept, which is virtual, so in a DialogoVerificato the click runs
 * the check first.
 */
#include "dialogo_verificato.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace serrapasso {

DialogoVerificato::DialogoVerificato(const QString& nome, const QString& titolo, QWidget* genitore)
    : QDialog(genitore)
{
    setObjectName(nome);
    setWindowTitle(titolo);
    setModal(true);
}

void DialogoVerificato::accept()
{
    // With no check set the dialog accepts straight away. A refusal returns before
    // QDialog::accept, so neither accepted nor finished is emitted.
    if (m_verifica && !m_verifica())
        return;
    QDialog::accept();
}

QWidget* bottoniDialogo(QDialog* dialogo, const QString& si, const QString& no)
{
    // Our own row, as every screen of ours: "no" first, the filled "yes" last.
    auto* riga = new QWidget(dialogo);
    auto* disposti = new QHBoxLayout(riga);
    disposti->setContentsMargins(0, 8, 0, 0);
    disposti->addStretch();
    auto* annulla = new QPushButton(no, riga);
    // Both button names start with the dialog's object name, which therefore has to be set before
    // this call.
    annulla->setObjectName(dialogo->objectName() + QStringLiteral(".annulla"));
    annulla->setAutoDefault(false);
    auto* ok = new QPushButton(si, riga);
    ok->setObjectName(dialogo->objectName() + QStringLiteral(".conferma"));
    ok->setProperty("ruolo", QStringLiteral("pieno"));
    ok->setDefault(true);
    disposti->addWidget(annulla);
    disposti->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, dialogo, &QDialog::accept);
    QObject::connect(annulla, &QPushButton::clicked, dialogo, &QDialog::reject);
    return riga;
}

} // namespace serrapasso
