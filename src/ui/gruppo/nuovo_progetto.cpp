/*
 * Asks for the name and the optional vault collection of a new project. No check is set on the
 * dialog, so "Crea" closes it whatever was typed, and a blank name is sorted out afterwards as if
 * cancelled. The accepted signal copies the fields into a shared value, and the coroutine returns
 * that.
 */
#include "nuovo_progetto.h"

#include "ui/campo_con_errore.h"
#include "ui/dialoghi.h"
#include "ui/dialogo_verificato.h"
#include "ui/etichetta.h"

#include <memory>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace serrapasso {

QCoro::Task<std::optional<ProgettoNuovo>> chiediProgetto(QWidget* genitore)
{
    auto* d = new DialogoVerificato(QStringLiteral("progetto"), QStringLiteral("Nuovo progetto"), genitore);
    d->setMinimumWidth(400);
    auto* nome = new CampoConErrore(QStringLiteral("progetto.nome"), QStringLiteral("Nome (per esempio yz)"),
                                    QStringLiteral("Le voci si chiameranno nome/CHIAVE"), 1, d);
    auto* raccolta = new CampoConErrore(QStringLiteral("progetto.raccolta"),
                                        QStringLiteral("Raccolta del vault (facoltativa)"), QString(), 1, d);
    raccolta->riga()->setPlaceholderText(QStringLiteral("Progetto …"));
    auto* colonna = new QVBoxLayout(d);
    colonna->addWidget(
        etichetta(d, QStringLiteral("progetto.titolo"), QStringLiteral("Nuovo progetto"), "titolo"));
    colonna->addWidget(nome);
    colonna->addWidget(raccolta);
    colonna->addWidget(bottoniDialogo(d, QStringLiteral("Crea")));
    nome->campo()->setFocus();
    // Read when the answer comes, while the dialog still exists.
    auto letto = std::make_shared<ProgettoNuovo>();
    QObject::connect(d, &QDialog::accepted, d, [nome, raccolta, letto] {
        letto->nome = nome->testo();
        // Spaces alone count as left empty: the collection stays none and is not set to an empty
        // text.
        const QString r = raccolta->testo().trimmed();
        if (!r.isEmpty())
            letto->raccolta = r;
    });
    const bool ok = co_await attendiDialogo(d);
    // Trimmed for this test alone: the name goes back as typed, and a caller that shows it trims
    // it itself.
    if (!ok || letto->nome.trimmed().isEmpty())
        co_return std::nullopt;
    co_return *letto;
}

} // namespace serrapasso
