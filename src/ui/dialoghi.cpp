/*
 * Builds small modal dialogs in code and turns each into something a coroutine can await. The
 * functions that ask create the dialog, fill its column and hand it to attendiDialogo(), which
 * opens it and yields true or false. Since the dialog deletes itself on closing, typed text is
 * copied out on acceptance into shared storage that outlives it.
 */
#include "dialoghi.h"

#include "core/comune/attesa.h"
#include "dialogo_verificato.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace serrapasso {

// Two signals feed one resolver: `finished` carries the person's answer, `destroyed` covers a
// dialog deleted without one, which would otherwise leave the caller waiting forever.
QCoro::Task<bool> attendiDialogo(QDialog* dialogo)
{
    Attesa<bool> attesa;
    const auto risolvi = attesa.risolutore();
    QObject::connect(dialogo, &QDialog::finished, dialogo,
                     [risolvi](int esito) { risolvi(esito == QDialog::Accepted); });
    // Also fires after an ordinary close, when the dialog deletes itself, so the result depends on
    // the first answer standing.
    QObject::connect(dialogo, &QObject::destroyed, [risolvi] { risolvi(false); });
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the signals are connected before it.
    dialogo->open();
    co_return co_await attesa;
}

namespace {

// The caller gets a raw pointer and must pass it to attendiDialogo(), which sets the deletion on
// close.
QDialog* nuovoDialogo(QWidget* genitore, const QString& nome, const QString& titolo)
{
    auto* d = new QDialog(genitore);
    d->setObjectName(nome);
    d->setWindowTitle(titolo);
    d->setModal(true);
    return d;
}

} // namespace

QCoro::Task<bool> conferma(QWidget* genitore, TestiConferma testi)
{
    QDialog* d = nuovoDialogo(genitore, QStringLiteral("conferma"), testi.titolo);
    auto* colonna = new QVBoxLayout(d);
    auto* titolo = new QLabel(testi.titolo, d);
    titolo->setObjectName(QStringLiteral("conferma.titolo"));
    // A label left to itself guesses the format and would render text that looks like HTML.
    titolo->setTextFormat(Qt::PlainText);
    titolo->setProperty("ruolo", QStringLiteral("titolo"));
    auto* corpo = new QLabel(testi.corpo, d);
    corpo->setObjectName(QStringLiteral("conferma.corpo"));
    corpo->setTextFormat(Qt::PlainText);
    corpo->setWordWrap(true);
    colonna->addWidget(titolo);
    colonna->addWidget(corpo);
    colonna->addWidget(bottoniDialogo(d, testi.si, testi.no));
    co_return co_await attendiDialogo(d);
}

QCoro::Task<std::optional<QString>> chiediTesto(QWidget* genitore, TestiDomanda testi)
{
    QDialog* d = nuovoDialogo(genitore, QStringLiteral("domanda"), testi.titolo);
    auto* colonna = new QVBoxLayout(d);
    auto* etichetta = new QLabel(testi.etichetta, d);
    etichetta->setTextFormat(Qt::PlainText);
    etichetta->setWordWrap(true);
    auto* campo = new QLineEdit(testi.iniziale, d);
    campo->setObjectName(QStringLiteral("domanda.testo"));
    etichetta->setBuddy(campo);
    colonna->addWidget(etichetta);
    colonna->addWidget(campo);
    colonna->addWidget(bottoniDialogo(d, testi.si, testi.no));
    // The text is read when the answer comes, while the dialog still exists.
    auto letto = std::make_shared<QString>();
    // After the wait `campo` may already be deleted; `letto` is shared with the coroutine and
    // stays valid.
    QObject::connect(d, &QDialog::accepted, campo, [campo, letto] { *letto = campo->text(); });
    const bool ok = co_await attendiDialogo(d);
    if (!ok)
        co_return std::nullopt;
    co_return *letto;
}

QCoro::Task<std::optional<QStringList>> chiediCampi(QWidget* genitore, TestiCampi testi)
{
    QDialog* d = nuovoDialogo(genitore, QStringLiteral("campi"), testi.titolo);
    d->setMinimumWidth(420);
    auto* colonna = new QVBoxLayout(d);
    auto* spiega = new QLabel(testi.testo, d);
    spiega->setObjectName(QStringLiteral("campi.testo"));
    spiega->setTextFormat(Qt::PlainText);
    spiega->setWordWrap(true);
    colonna->addWidget(spiega);
    QList<QLineEdit*> campi;
    for (int i = 0; i < testi.etichette.size(); ++i) {
        auto* etichetta = new QLabel(testi.etichette.at(i), d);
        etichetta->setTextFormat(Qt::PlainText);
        auto* campo = new QLineEdit(d);
        campo->setObjectName(QStringLiteral("campi.") + QString::number(i));
        // value() gives an empty string past the end: with three labels and one value, the second
        // and third fields start blank.
        campo->setText(testi.valori.value(i));
        etichetta->setBuddy(campo);
        colonna->addWidget(etichetta);
        colonna->addWidget(campo);
        campi.append(campo);
    }
    colonna->addWidget(bottoniDialogo(d, testi.si, testi.no));
    if (!campi.isEmpty())
        campi.front()->setFocus();
    // The texts are read when the answer comes, while the dialog still exists.
    auto letti = std::make_shared<QStringList>();
    // Appends in the order of the labels, so callers can read the answers by position; a blank
    // field still takes its place.
    QObject::connect(d, &QDialog::accepted, d, [campi, letti] {
        for (const QLineEdit* c : campi)
            letti->append(c->text().trimmed());
    });
    const bool ok = co_await attendiDialogo(d);
    if (!ok)
        co_return std::nullopt;
    co_return *letti;
}

} // namespace serrapasso
