/*
 * Asks for an explicit yes in a dialog of its own and gives the answer through a coroutine. Each
 * dialog enters `m_aperti` before the wait begins, so the destructor can reach those still open.
 */
#include "conferma_senza_verifica.h"

#include "dialoghi.h"
#include "dialogo_verificato.h"

#include <QLabel>
#include <QVBoxLayout>
#include <tuple>

namespace serrapasso {

ConfermaSenzaVerifica::ConfermaSenzaVerifica(QObject* genitore)
    : QObject(genitore)
{}

ConfermaSenzaVerifica::~ConfermaSenzaVerifica()
{
    // Their waits end with a "no" rather than hang.
    for (const QPointer<QDialog>& d : std::as_const(m_aperti))
        if (d)
            d->reject();
}

QCoro::Task<bool> ConfermaSenzaVerifica::chiedi(QString motivo)
{
    auto* d = new DialogoVerificato(QStringLiteral("conferma-esplicita"), QStringLiteral("Conferma"));
    d->setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    d->setMinimumWidth(360);
    auto* colonna = new QVBoxLayout(d);
    const QString perche = QStringLiteral("Nessun lettore di impronte né agente polkit può verificarti su "
                                          "questo computer: lo confermi tu.");
    for (const auto& [nome, testo, ruolo] :
         {std::tuple{"conferma-esplicita.motivo", motivo, "titolo-riga"},
          std::tuple{"conferma-esplicita.perche", perche, "sottotitolo"}}) {
        // `motivo` comes from the caller: as plain text, any markup in it is shown and not
        // interpreted.
        auto* l = new QLabel(testo, d);
        l->setObjectName(QString::fromLatin1(nome));
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->setProperty("ruolo", QString::fromLatin1(ruolo));
        colonna->addWidget(l);
    }
    colonna->addWidget(bottoniDialogo(d, QStringLiteral("Conferma")));
    // A `QPointer` turns null when its dialog is deleted; dropping those first keeps the list from
    // growing with each question.
    m_aperti.removeAll(nullptr);
    m_aperti.append(d);
    co_return co_await attendiDialogo(d);
}

} // namespace serrapasso
