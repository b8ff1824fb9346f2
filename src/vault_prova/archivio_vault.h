#pragma once

#include "servizi/banca_dati.h"

namespace serrapasso {

// The test vault's SQLite database and its schema.
class ArchivioVault : public BancaDati
{
public:
    // ":memory:" keeps everything in memory.
    explicit ArchivioVault(const QString& file);

private:
    void creaSchema();
};

} // namespace serrapasso
