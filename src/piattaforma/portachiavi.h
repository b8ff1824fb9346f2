#pragma once

#include <optional>
#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace serrapasso {

// The system's secure store as the loadable module gives it (QtKeychain and
// D-Bus stay out of a program until it first needs a secret from the store).
// Failures are ErroreCustode.
class Portachiavi
{
public:
    virtual ~Portachiavi() = default;

    virtual QCoro::Task<std::optional<QByteArray>> leggi(QString servizio, QString chiave) = 0;
    virtual QCoro::Task<> scrivi(QString servizio, QString chiave, QByteArray valore) = 0;
    virtual QCoro::Task<> togli(QString servizio, QString chiave) = 0;
};

// The module's one entry point, resolved by name.
using CreaPortachiavi = Portachiavi* (*)();
inline constexpr char nomeCreaPortachiavi[] = "serrapasso_crea_portachiavi";

} // namespace serrapasso
