#pragma once

#include <memory>
#include <optional>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <unordered_map>

namespace serrapasso {

// One SQLite database in WAL mode on its own connection. Every value reaches
// SQL as a bound parameter, never inside the statement text; each statement
// is prepared once and kept.
class BancaDati
{
public:
    // ":memory:" keeps everything in memory.
    BancaDati(const QString& file, const QString& nome);
    ~BancaDati();
    BancaDati(const BancaDati&) = delete;
    BancaDati& operator=(const BancaDati&) = delete;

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
    // Prepared once per statement text, then bound and run again: a new
    // statement per call costs a parse each time (and round trips on a server).
    QSqlQuery& _esegui(const QString& sql, const QVariantList& parametri);

    QString m_connessione;
    QSqlDatabase m_db;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> m_preparate;
};

} // namespace serrapasso
