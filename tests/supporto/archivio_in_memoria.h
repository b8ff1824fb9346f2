#pragma once

#include "core/comune/archivio.h"

#include <QHash>

namespace serrapasso::prova {

// The engine's archive kept in memory: what it wrote is what a restart reads.
class ArchivioInMemoria : public Archivio
{
public:
    QCoro::Task<std::optional<QString>> leggi(QString chiave, bool) const override
    {
        const auto it = valori.constFind(chiave);
        co_return it == valori.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> scrivi(QString chiave, QString valore, bool) const override
    {
        valori.insert(chiave, valore);
        co_return;
    }
    QCoro::Task<> cancella(QString chiave, bool) const override
    {
        valori.remove(chiave);
        co_return;
    }

    mutable QHash<QString, QString> valori;
};

} // namespace serrapasso::prova
