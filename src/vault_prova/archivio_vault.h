#pragma once

#include <optional>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace serrapasso {

// The test vault's SQLite database. Every value reaches SQL as a bound
// parameter, never inside the statement text.
class ArchivioVault
{
public:
    // ":memory:" keeps everything in memory.
    explicit ArchivioVault(const QString& file);
    ~ArchivioVault();
    ArchivioVault(const ArchivioVault&) = delete;
    ArchivioVault& operator=(const ArchivioVault&) = delete;

    void esegui(const QString& sql, const QVariantList& parametri = {});
    QList<QVariantMap> righe(const QString& sql, const QVariantList& parametri = {});
    std::optional<QVariantMap> riga(const QString& sql, const QVariantList& parametri = {});

    // Runs f inside one transaction, rolled back if it throws.
    template <typename F> void transazione(F&& f)
    {
        esegui(QStringLiteral("BEGIN"));
        try {
            f();
        } catch (...) {
            esegui(QStringLiteral("ROLLBACK"));
            throw;
        }
        esegui(QStringLiteral("COMMIT"));
    }

private:
    void creaSchema();

    QString m_connessione;
    QSqlDatabase m_db;
};

} // namespace serrapasso
