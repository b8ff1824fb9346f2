#include "archivio_vault.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <stdexcept>

namespace serrapasso {

ArchivioVault::ArchivioVault(const QString& file)
    : m_connessione(QStringLiteral("vault-prova-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connessione);
    m_db.setDatabaseName(file);
    if (!m_db.open())
        throw std::runtime_error("database del vault non apribile: " + m_db.lastError().text().toStdString());
    esegui(QStringLiteral("PRAGMA journal_mode=WAL"));
    esegui(QStringLiteral("PRAGMA foreign_keys=ON"));
    creaSchema();
}

ArchivioVault::~ArchivioVault()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connessione);
}

void ArchivioVault::creaSchema()
{
    const char* tabelle[] = {
        "CREATE TABLE IF NOT EXISTS utenti (id TEXT PRIMARY KEY, email TEXT UNIQUE NOT NULL, nome TEXT,"
        " giri INTEGER NOT NULL, sale BLOB NOT NULL, hash BLOB NOT NULL, chiave TEXT NOT NULL,"
        " pubblica TEXT NOT NULL, privata TEXT NOT NULL, totp TEXT, mail2fa INTEGER NOT NULL DEFAULT 0,"
        " revisione INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS organizzazioni (id TEXT PRIMARY KEY, nome TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS membri (org TEXT NOT NULL REFERENCES organizzazioni(id),"
        " utente TEXT NOT NULL REFERENCES utenti(id), chiave TEXT NOT NULL, PRIMARY KEY (org, utente))",
        "CREATE TABLE IF NOT EXISTS raccolte (id TEXT PRIMARY KEY, org TEXT NOT NULL REFERENCES "
        "organizzazioni(id),"
        " nome TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS accessi (raccolta TEXT NOT NULL REFERENCES raccolte(id),"
        " utente TEXT NOT NULL REFERENCES utenti(id), sola_lettura INTEGER NOT NULL, PRIMARY KEY (raccolta, "
        "utente))",
        "CREATE TABLE IF NOT EXISTS voci (id TEXT PRIMARY KEY, utente TEXT REFERENCES utenti(id),"
        " org TEXT REFERENCES organizzazioni(id), dati TEXT NOT NULL, creata TEXT NOT NULL, revisione TEXT "
        "NOT NULL,"
        " cestinata TEXT)",
        "CREATE TABLE IF NOT EXISTS voci_raccolte (voce TEXT NOT NULL REFERENCES voci(id) ON DELETE CASCADE,"
        " raccolta TEXT NOT NULL REFERENCES raccolte(id), PRIMARY KEY (voce, raccolta))",
        "CREATE TABLE IF NOT EXISTS token (token TEXT PRIMARY KEY, utente TEXT NOT NULL, tipo TEXT NOT NULL,"
        " scade INTEGER)",
        "CREATE TABLE IF NOT EXISTS codici_mail (utente TEXT PRIMARY KEY, codice TEXT NOT NULL,"
        " scade INTEGER NOT NULL, errori INTEGER NOT NULL DEFAULT 0)",
    };
    for (const char* sql : tabelle)
        esegui(QLatin1String(sql));
}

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

void ArchivioVault::esegui(const QString& sql, const QVariantList& parametri)
{
    prepara(m_db, sql, parametri);
}

QList<QVariantMap> ArchivioVault::righe(const QString& sql, const QVariantList& parametri)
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

std::optional<QVariantMap> ArchivioVault::riga(const QString& sql, const QVariantList& parametri)
{
    const QList<QVariantMap> tutte = righe(sql, parametri);
    if (tutte.isEmpty())
        return std::nullopt;
    return tutte.front();
}

} // namespace serrapasso
