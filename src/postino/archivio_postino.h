#pragma once

#include "core/proto/json.h"
#include "servizi/banca_dati.h"

#include <optional>

namespace serrapasso {

// The relay's database: settings, the ledger, pending requests and pairings,
// deposits and history. What is here survives a restart; what a device or
// host can ask for again is never kept in memory only.
//
// A SQLite file belongs to one relay process. A PostgreSQL database may hold
// many groups, each in its own schema named by the instance, and each group
// may be served by several relay processes at once.
class ArchivioPostino : public BancaDati
{
public:
    // `istanza` names the group's schema on PostgreSQL; SQLite ignores it.
    explicit ArchivioPostino(const QString& dove, const QString& istanza = QStringLiteral("postino"));

    // Whether other relay processes may write the same data at any moment.
    bool condiviso() const { return motore() == Motore::PostgreSQL; }
    const QString& istanza() const { return m_istanza; }
    static bool istanzaValida(const QString& istanza);

    std::optional<QString> impostazione(const QString& chiave);
    void impostaImpostazione(const QString& chiave, const QString& valore);

    // The ledger in order of "seq" after `dopo`: each record as {"seq", "busta"}.
    QList<Json> registro(qint64 dopo = 0);
    // Appends at `seq` unless that place is taken (by another process): whether it did.
    bool aggiungiAlRegistro(qint64 seq, const Json& busta, qint64 ricevuto);

    static Json daTesto(const QVariant& testo);
    static QString testo(const Json& valore);

private:
    void creaSchema();

    QString m_istanza;
};

} // namespace serrapasso
