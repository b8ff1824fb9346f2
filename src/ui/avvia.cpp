#include "avvia.h"

#include "core/comune/errore.h"

namespace serrapasso {

void avvia(QObject* contesto, QCoro::Task<> compito, std::function<void(const QString&)> segnala)
{
    [](QPointer<QObject> vivo, QCoro::Task<> flusso,
       std::function<void(const QString&)> dire) -> QCoro::Task<> {
        QString errore;
        try {
            co_await flusso;
        } catch (const std::exception& e) {
            errore = testoErrore(e);
        } catch (...) {
            errore = QStringLiteral("errore inatteso");
        }
        if (!errore.isEmpty() && vivo && dire)
            dire(errore);
    }(contesto, std::move(compito), std::move(segnala));
}

} // namespace serrapasso
