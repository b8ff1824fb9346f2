#pragma once

#include "core/comune/accesso_prove.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <unordered_map>

class QSqlDriver;

namespace serrapasso {

// One database on its own connection: a SQLite file in WAL mode, or a
// PostgreSQL server named by a "postgresql://…" address. Every value reaches
// SQL as a bound parameter, never inside the statement text; each statement
// is prepared once and kept.
class BancaDati
{
public:
    enum class Motore
    {
        SQLite,
        PostgreSQL
    };

    // `dove`: a file (":memory:" keeps everything in memory) or
    // postgresql://[user[:password]@][host][:port]/database[?libpq options].
    BancaDati(const QString& dove, const QString& nome);
    ~BancaDati();
    BancaDati(const BancaDati&) = delete;
    BancaDati& operator=(const BancaDati&) = delete;

    static bool indirizzoPostgres(const QString& dove);
    Motore motore() const { return m_motore; }
    // The driver, for what only it offers (PostgreSQL's notifications).
    QSqlDriver* driver() const { return m_db.driver(); }
    // What a new connection must set again after a dropped one was reopened
    // (a search path, a LISTEN); the id takes it back.
    int allaRiapertura(std::function<void()> f);
    void togliRiapertura(int id);

    void esegui(const QString& sql, const QVariantList& parametri = {});
    // How many rows the statement inserted, changed or deleted: how a conditional
    // statement says whether it took effect, without RETURNING's rows.
    int cambiate(const QString& sql, const QVariantList& parametri = {});
    // For what a server will not prepare (SET, CREATE SCHEMA): fixed texts of the code only.
    void eseguiSenzaParametri(const QString& sql);
    QList<QVariantMap> righe(const QString& sql, const QVariantList& parametri = {});
    std::optional<QVariantMap> riga(const QString& sql, const QVariantList& parametri = {});
    // Whether the last statement ran again on a new connection, its first run's
    // fate unknown: it may have landed before the old one dropped. A conditional
    // write that then finds nothing to do reads back whether the row is its own.
    bool rieseguito() const { return m_rieseguito; }

    // Runs f inside one transaction, rolled back if it throws. Inside another
    // transaction, f is a savepoint of it: its failure undoes f alone.
    template <typename F> void transazione(F&& f)
    {
        if (m_inTransazione) {
            const QString punto = QStringLiteral("punto") + QString::number(++m_punti);
            eseguiSenzaParametri(QStringLiteral("SAVEPOINT ") + punto);
            try {
                f();
            } catch (...) {
                --m_punti;
                eseguiSenzaParametri(QStringLiteral("ROLLBACK TO ") + punto);
                eseguiSenzaParametri(QStringLiteral("RELEASE ") + punto);
                throw;
            }
            --m_punti;
            eseguiSenzaParametri(QStringLiteral("RELEASE ") + punto);
            return;
        }
        inizia();
        try {
            f();
        } catch (...) {
            annulla();
            throw;
        }
        conferma();
    }

private:
    friend struct AccessoProve<BancaDati>;

    void apriPostgres(const QString& indirizzo);
    void impostaSessione();
    // A statement failed: when the server's connection is what dropped, opens a
    // new one and says so (never inside a transaction).
    bool riapriSeCaduta();
    QSqlQuery& _eseguiUnaVolta(const QString& sql, const QVariantList& parametri);
    void inizia();
    void conferma();
    void annulla();
    // Prepared once per statement text, then bound and run again: a new
    // statement per call costs a parse each time (and round trips on a server).
    QSqlQuery& _esegui(const QString& sql, const QVariantList& parametri);

    Motore m_motore = Motore::SQLite;
    QString m_connessione;
    QSqlDatabase m_db;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> m_preparate;
    std::map<int, std::function<void()>> m_allaRiapertura;
    int m_ultimaRiapertura = 0;
    bool m_inTransazione = false;
    int m_punti = 0; // savepoints open inside it
    bool m_riaprendo = false;
    bool m_rieseguito = false;
    // Tests only: called once after the next statement ran, to cut the connection right there.
    std::function<void()> m_taglioDiProva;
};

} // namespace serrapasso
