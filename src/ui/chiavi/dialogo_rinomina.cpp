/*
 * Builds the rename dialog, waits for it and returns the accepted name. The check given to the
 * dialog does two jobs: it shows the refusal under the field, and it stores the trimmed name that
 * the coroutine returns once the wait is over.
 */
#include "dialogo_rinomina.h"

#include "core/nomi/nomi.h"
#include "ui/campo_con_errore.h"
#include "ui/dialoghi.h"
#include "ui/dialogo_verificato.h"
#include "ui/etichetta.h"

#include <memory>
#include <QLabel>
#include <QVBoxLayout>

namespace serrapasso {

// Name and list are taken by value: the coroutine outlives the call that starts it, and references
// to the caller's temporaries would dangle after the first suspension.
QCoro::Task<std::optional<QString>> chiediNuovoNome(QWidget* genitore, QString attuale,
                                                    QStringList tuttiINomi)
{
    auto* d = new DialogoVerificato(QStringLiteral("rinomina"), QStringLiteral("Rinomina"), genitore);
    d->setMinimumWidth(460);
    auto* colonna = new QVBoxLayout(d);
    colonna->addWidget(etichetta(d, QStringLiteral("rinomina.titolo"), QStringLiteral("Rinomina"), "titolo"));
    colonna->addWidget(
        etichetta(d, QStringLiteral("rinomina.testo"),
                  QStringLiteral("L'handle (la parte prima del «·») lo usano i comandi e il codice: "
                                 "cambiarlo vuol dire cercarlo nei progetti. Le parole chiave dopo si "
                                 "allungano quando vuoi.")));
    auto* campo =
        new CampoConErrore(QStringLiteral("rinomina.nome"), QStringLiteral("Nome"), QString(), 3, d);
    campo->impostaTesto(attuale);
    colonna->addWidget(campo);
    colonna->addWidget(bottoniDialogo(d, QStringLiteral("Rinomina")));
    QObject::connect(campo, &CampoConErrore::invio, d, &QDialog::accept);
    // An edit takes the old refusal away; the name is judged again at the next check.
    QObject::connect(campo, &CampoConErrore::modificato, campo,
                     [campo] { campo->impostaErrore(std::nullopt); });
    // Shared by the check and the coroutine, so the result is read without going back to the
    // dialog's field.
    auto letto = std::make_shared<QString>();
    d->impostaVerifica([campo, letto, attuale, tutti = std::move(tuttiINomi)] {
        const QString nome = campo->testo().trimmed();
        std::optional<QString> rifiuto = nomeVietato(nome);
        // Runs only for a permitted name, so one refusal shows at a time. The current name is
        // passed along so that the item does not clash with itself.
        if (!rifiuto)
            rifiuto = handleInUso(nome, tutti, attuale);
        campo->impostaErrore(rifiuto);
        *letto = nome;
        return !rifiuto.has_value();
    });
    campo->campo()->setFocus();
    const bool ok = co_await attendiDialogo(d);
    if (!ok)
        co_return std::nullopt;
    co_return *letto;
}

} // namespace serrapasso
