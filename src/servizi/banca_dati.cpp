#include "banca_dati.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <stdexcept>

namespace serrapasso {

namespace {

QSqlQuery prepara(QSqlDatabase& db, const QString& sql, const QVariantList& parametri)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw std::runtime_error("SQL non valido: " + q.lastError().text().toStdString());
    for (const QVariant& p : parametri)
        q.addBindValue(p);
    if (!q.exec())
        throw std::runtime_error("SQL non riuscito: " + q.lastError().text().toStdString());
    return q;
}

} // namespace

BancaDati::BancaDati(const QString& file, const QString& nome)
    : m_connessione(nome + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connessione);
    m_db.setDatabaseName(file);
    if (!m_db.open())
        throw std::runtime_error("database non apribile: " + file.toStdString() + ": " +
                                 m_db.lastError().text().toStdString());
    esegui(QStringLiteral("PRAGMA journal_mode=WAL"));
    // WAL with NORMAL loses nothing on a crash of the process, only on a power cut.
    esegui(QStringLiteral("PRAGMA synchronous=NORMAL"));
    esegui(QStringLiteral("PRAGMA foreign_keys=ON"));
}

BancaDati::~BancaDati()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connessione);
}

void BancaDati::esegui(const QString& sql, const QVariantList& parametri)
{
    prepara(m_db, sql, parametri);
}

QList<QVariantMap> BancaDati::righe(const QString& sql, const QVariantList& parametri)
{
    QSqlQuery q = prepara(m_db, sql, parametri);
    QList<QVariantMap> risultato;
    while (q.next()) {
        QVariantMap r;
        const QSqlRecord record = q.record();
        for (int i = 0; i < record.count(); ++i)
            r.insert(record.fieldName(i), q.value(i));
        risultato.append(r);
    }
    return risultato;
}

std::optional<QVariantMap> BancaDati::riga(const QString& sql, const QVariantList& parametri)
{
    const QList<QVariantMap> tutte = righe(sql, parametri);
    if (tutte.isEmpty())
        return std::nullopt;
    return tutte.front();
}

} // namespace serrapasso
