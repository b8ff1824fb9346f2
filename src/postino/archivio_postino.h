#pragma once

#include "core/proto/json.h"
#include "servizi/banca_dati.h"

#include <optional>

namespace serrapasso {

// The relay's SQLite database: settings, the ledger, pending requests and
// pairings, deposits and history. What is here survives a restart; what a
// device or host can ask for again is never kept in memory only.
class ArchivioPostino : public BancaDati
{
public:
    explicit ArchivioPostino(const QString& file);

    std::optional<QString> impostazione(const QString& chiave);
    void impostaImpostazione(const QString& chiave, const QString& valore);

    // The ledger in order of "seq": each record as {"seq", "busta"}.
    QList<Json> registro();
    void aggiungiAlRegistro(qint64 seq, const Json& busta, qint64 ricevuto);

    static Json daTesto(const QVariant& testo);
    static QString testo(const Json& valore);

private:
    void creaSchema();
};

} // namespace serrapasso
