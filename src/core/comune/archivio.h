#pragma once

#include <optional>
#include <QCoroTask>
#include <QString>

namespace serrapasso {

// Where the engine keeps what must survive a restart: text values under short
// keys, ordinary or secret. The platform provides it (files and the system's
// secure store); the core only sees this.
class Archivio
{
public:
    virtual ~Archivio() = default;

    virtual QCoro::Task<std::optional<QString>> leggi(QString chiave, bool segreto = false) const = 0;
    virtual QCoro::Task<> scrivi(QString chiave, QString valore, bool segreto = false) const = 0;
    virtual QCoro::Task<> cancella(QString chiave, bool segreto = false) const = 0;
};

} // namespace serrapasso
