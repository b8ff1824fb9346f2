#pragma once

#include <optional>
#include <QString>
#include <QStringList>

namespace serrapasso {

// A standing permission as the ledger granted it: an item (or, for "store",
// a collection) that one agent session or one token may receive again.
struct Permesso
{
    QString id;
    QString tipo; // "lettura" or "store"
    QString voce;
    QString host; // a host's pub or "*"
    QString modo;
    QString soggetto; // "sessione" or "token"
    QString bustaPub;
    std::optional<QString> firmaPub; // tokens only
    std::optional<qint64> scade;
    qint64 creato = 0;
    std::optional<QString> motivo;
    std::optional<QString> richiesta;
    QStringList campi;
    QString chiave; // the device that signed the grant; empty until applied

    bool store() const { return tipo == QLatin1String("store"); }
    bool perToken() const { return soggetto == QLatin1String("token"); }
    // Whether it answers for these fields by itself: every one of them was
    // granted by name ("*" only where "*" was), and none is a one-time code.
    bool copre(const QStringList& chiesti) const
    {
        for (const QString& campo : chiesti)
            if (campo == QLatin1String("totp") || !campi.contains(campo))
                return false;
        return true;
    }
};

} // namespace serrapasso
