// The loadable module behind CustodeSegreti: QtKeychain on the Secret Service
// (Linux) or the Credential Manager (Windows).

#include "custode_segreti.h"
#include "portachiavi.h"

#include <memory>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <qt6keychain/keychain.h>

namespace serrapasso {

namespace {

QString perche(QKeychain::Error errore)
{
    switch (errore) {
    case QKeychain::EntryNotFound:
        return QStringLiteral("voce assente");
    case QKeychain::CouldNotDeleteEntry:
        return QStringLiteral("voce non cancellabile");
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("accesso rifiutato dall'utente");
    case QKeychain::AccessDenied:
        return QStringLiteral("accesso negato (portachiavi bloccato?)");
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return QStringLiteral("nessun portachiavi disponibile");
    default:
        return QStringLiteral("errore del portachiavi");
    }
}

[[noreturn]] void fallisci(const QKeychain::Job& lavoro, const QString& cosa)
{
    const bool nessuno =
        lavoro.error() == QKeychain::NoBackendAvailable || lavoro.error() == QKeychain::NotImplemented;
    // The library's own words go to the log only: they are English and may name D-Bus internals.
    qWarning("portachiavi: %s", qUtf8Printable(lavoro.errorString()));
    throw ErroreCustode(cosa + QStringLiteral(" nel portachiavi del sistema: ") + perche(lavoro.error()),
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

// On Linux the store is the Secret Service on the session bus. Without a bus,
// or with nobody providing the service, there is no store at all, which is not
// the same as a store that failed.
void richiediServizio()
{
#ifdef Q_OS_LINUX
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QString servizio = QStringLiteral("org.freedesktop.secrets");
    if (!bus.isConnected())
        throw ErroreCustode(QStringLiteral("nessun bus D-Bus di sessione: nessun portachiavi"), true);
    QDBusConnectionInterface* interfaccia = bus.interface();
    if (interfaccia->isServiceRegistered(servizio))
        return;
    const QDBusReply<QStringList> attivabili = interfaccia->call(QStringLiteral("ListActivatableNames"));
    if (!attivabili.isValid() || !attivabili.value().contains(servizio))
        throw ErroreCustode(QStringLiteral("nessun servizio di portachiavi sul bus di sessione"), true);
#endif
}

class PortachiaviQt : public Portachiavi
{
public:
    QCoro::Task<std::optional<QByteArray>> leggi(QString servizio, QString chiave) override
    {
        richiediServizio();
        auto* lavoro = new QKeychain::ReadPasswordJob(servizio);
        lavoro->setKey(chiave);
        co_await esegui(lavoro);
        const std::unique_ptr<QKeychain::ReadPasswordJob> finito(lavoro);
        if (lavoro->error() == QKeychain::EntryNotFound)
            co_return std::nullopt;
        if (lavoro->error() != QKeychain::NoError)
            fallisci(*lavoro, QStringLiteral("lettura di ") + chiave);
        co_return lavoro->binaryData();
    }

    QCoro::Task<> scrivi(QString servizio, QString chiave, QByteArray valore) override
    {
        richiediServizio();
        auto* lavoro = new QKeychain::WritePasswordJob(servizio);
        lavoro->setKey(chiave);
        lavoro->setBinaryData(valore);
        co_await esegui(lavoro);
        const std::unique_ptr<QKeychain::WritePasswordJob> finito(lavoro);
        if (lavoro->error() != QKeychain::NoError)
            fallisci(*lavoro, QStringLiteral("scrittura di ") + chiave);
    }

    QCoro::Task<> togli(QString servizio, QString chiave) override
    {
        richiediServizio();
        auto* lavoro = new QKeychain::DeletePasswordJob(servizio);
        lavoro->setKey(chiave);
        co_await esegui(lavoro);
        const std::unique_ptr<QKeychain::DeletePasswordJob> finito(lavoro);
        if (lavoro->error() != QKeychain::NoError && lavoro->error() != QKeychain::EntryNotFound)
            fallisci(*lavoro, QStringLiteral("cancellazione di ") + chiave);
    }
};

} // namespace

} // namespace serrapasso

extern "C" Q_DECL_EXPORT serrapasso::Portachiavi* serrapasso_crea_portachiavi()
{
    return new serrapasso::PortachiaviQt;
}
