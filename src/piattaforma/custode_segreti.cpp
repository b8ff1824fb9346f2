#include "custode_segreti.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace serrapasso {

namespace {

[[noreturn]] void fallisci(const QKeychain::Job& lavoro, const QString& cosa)
{
    const bool nessuno =
        lavoro.error() == QKeychain::NoBackendAvailable || lavoro.error() == QKeychain::NotImplemented;
    throw ErroreCustode(cosa + QStringLiteral(" nel portachiavi del sistema: ") + lavoro.errorString(),
                        nessuno);
}

// Jobs delete themselves after "finished", which fires once.
template <typename Lavoro> QCoro::Task<Lavoro*> esegui(Lavoro* lavoro)
{
    lavoro->setAutoDelete(false);
    lavoro->start();
    co_await qCoro(static_cast<QKeychain::Job*>(lavoro), &QKeychain::Job::finished);
    co_return lavoro;
}

} // namespace

QCoro::Task<std::optional<QByteArray>> CustodeSegreti::leggi(QString chiave) const
{
    auto* lavoro = new QKeychain::ReadPasswordJob(m_servizio);
    lavoro->setKey(chiave);
    co_await esegui(lavoro);
    const std::unique_ptr<QKeychain::ReadPasswordJob> finito(lavoro);
    if (lavoro->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (lavoro->error() != QKeychain::NoError)
        fallisci(*lavoro, QStringLiteral("lettura di ") + chiave);
    co_return lavoro->binaryData();
}

QCoro::Task<> CustodeSegreti::scrivi(QString chiave, QByteArray valore) const
{
    auto* lavoro = new QKeychain::WritePasswordJob(m_servizio);
    lavoro->setKey(chiave);
    lavoro->setBinaryData(valore);
    co_await esegui(lavoro);
    const std::unique_ptr<QKeychain::WritePasswordJob> finito(lavoro);
    if (lavoro->error() != QKeychain::NoError)
        fallisci(*lavoro, QStringLiteral("scrittura di ") + chiave);
}

QCoro::Task<> CustodeSegreti::togli(QString chiave) const
{
    auto* lavoro = new QKeychain::DeletePasswordJob(m_servizio);
    lavoro->setKey(chiave);
    co_await esegui(lavoro);
    const std::unique_ptr<QKeychain::DeletePasswordJob> finito(lavoro);
    if (lavoro->error() != QKeychain::NoError && lavoro->error() != QKeychain::EntryNotFound)
        fallisci(*lavoro, QStringLiteral("cancellazione di ") + chiave);
}

} // namespace serrapasso
