#include "banca_dati.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <stdexcept>

namespace serrapasso {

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
    m_preparate.clear();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connessione);
}

QSqlQuery& BancaDati::_esegui(const QString& sql, const QVariantList& parametri)
{
    auto it = m_preparate.find(sql);
    if (it == m_preparate.end()) {
        // Statements are texts of the code with bound values, so few; a cap all the same.
        if (m_preparate.size() >= 128)
            m_preparate.clear();
        auto q = std::make_unique<QSqlQuery>(m_db);
        if (!q->prepare(sql))
            throw std::runtime_error("SQL non valido: " + q->lastError().text().toStdString());
        it = m_preparate.emplace(sql, std::move(q)).first;
    }
    QSqlQuery& q = *it->second;
    for (int i = 0; i < parametri.size(); ++i)
        q.bindValue(i, parametri.at(i));
    if (!q.exec()) {
        const std::string errore = q.lastError().text().toStdString();
        q.finish();
        throw std::runtime_error("SQL non riuscito: " + errore);
    }
    return q;
}

void BancaDati::esegui(const QString& sql, const QVariantList& parametri)
{
    // Finished at once: a statement left active would hold SQLite's read lock.
    _esegui(sql, parametri).finish();
}

QList<QVariantMap> BancaDati::righe(const QString& sql, const QVariantList& parametri)
{
    QSqlQuery& q = _esegui(sql, parametri);
    QList<QVariantMap> risultato;
    while (q.next()) {
        QVariantMap r;
        const QSqlRecord record = q.record();
        for (int i = 0; i < record.count(); ++i)
            r.insert(record.fieldName(i), q.value(i));
        risultato.append(r);
    }
    q.finish();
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
