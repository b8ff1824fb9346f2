#include "avvia.h"

#include "core/comune/errore.h"

namespace serrapasso {

void avvia(QObject* contesto, QCoro::Task<> compito, std::function<void(const QString&)> segnala)
{
    // Nobody awaits the flow, so it leaves a mark while it runs: a test waits
    // for the last mark to go before it ends, or looks for what a flow did not do.
    auto* segno = new QObject(contesto);
    segno->setObjectName(QStringLiteral("flusso"));
    [](QPointer<QObject> vivo, QPointer<QObject> inCorso, QCoro::Task<> flusso,
       std::function<void(const QString&)> dire) -> QCoro::Task<> {
        QString errore;
        try {
            co_await flusso;
        } catch (const std::exception& e) {
            errore = testoErrore(e);
        } catch (...) {
            errore = QStringLiteral("errore inatteso");
        }
        delete inCorso.data();
        if (!errore.isEmpty() && vivo && dire)
            dire(errore);
    }(contesto, segno, std::move(compito), std::move(segnala));
}

} // namespace serrapasso
