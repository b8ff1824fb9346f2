#include "banca_dati.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <stdexcept>
#include <utility>

namespace serrapasso {

bool BancaDati::indirizzoPostgres(const QString& dove)
{
    return dove.startsWith(QLatin1String("postgresql://")) || dove.startsWith(QLatin1String("postgres://"));
}

BancaDati::BancaDati(const QString& file, const QString& nome)
    : m_connessione(nome + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (indirizzoPostgres(file)) {
        apriPostgres(file);
        return;
    }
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

void BancaDati::apriPostgres(const QString& indirizzo)
{
    m_motore = Motore::PostgreSQL;
    const QUrl url(indirizzo, QUrl::StrictMode);
    const QString database = url.path().mid(1);
    // The address may hold a password: no message repeats it.
    if (!url.isValid() || database.isEmpty() || database.contains(u'/'))
        throw std::runtime_error(
            "indirizzo PostgreSQL non valido: serve postgresql://[utente@]host[:porta]/database");
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connessione);
    if (!m_db.isValid())
        throw std::runtime_error("manca il driver QPSQL di Qt (il pacchetto libqt6sql6-psql)");
    m_db.setDatabaseName(database);
    if (!url.host().isEmpty())
        m_db.setHostName(url.host());
    if (url.port() > 0)
        m_db.setPort(url.port());
    if (!url.userName().isEmpty())
        m_db.setUserName(url.userName());
    if (!url.password().isEmpty())
        m_db.setPassword(url.password());
    // Everything after "?" goes to libpq as it is (sslmode, a socket folder as host, …).
    QStringList opzioni{QStringLiteral("connect_timeout=10")};
    for (const auto& [chiave, valore] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (chiave.contains(u';') || valore.contains(u';'))
            throw std::runtime_error("opzione PostgreSQL non valida: " + chiave.toStdString());
        opzioni.append(chiave + u'=' + valore);
    }
    m_db.setConnectOptions(opzioni.join(u';'));
    if (!m_db.open())
        throw std::runtime_error("PostgreSQL non raggiungibile (" + url.host().toStdString() + "/" +
                                 database.toStdString() + "): " + m_db.lastError().text().toStdString());
    impostaSessione();
}

void BancaDati::impostaSessione()
{
    eseguiSenzaParametri(QStringLiteral("SET client_min_messages = warning")); // no NOTICE on stderr
    // Short waits for locks: a stuck statement of another process answers 503, not never.
    eseguiSenzaParametri(QStringLiteral("SET lock_timeout = '10s'"));
    eseguiSenzaParametri(QStringLiteral("SET statement_timeout = '30s'"));
}

int BancaDati::allaRiapertura(std::function<void()> f)
{
    m_allaRiapertura.emplace(++m_ultimaRiapertura, std::move(f));
    return m_ultimaRiapertura;
}

void BancaDati::togliRiapertura(int id)
{
    m_allaRiapertura.erase(id);
}

bool BancaDati::riapriSeCaduta()
{
    // Only a server's connection can drop; inside a transaction what it did is lost with
    // it, so the caller hears the failure and the next statement reconnects.
    if (m_motore != Motore::PostgreSQL || m_inTransazione || m_riaprendo)
        return false;
    if (QSqlQuery prova(m_db); prova.exec(QStringLiteral("SELECT 1")))
        return false; // the connection is fine: the statement itself failed
    m_riaprendo = true;
    const auto fine = qScopeGuard([this] { m_riaprendo = false; });
    // Closed before its statements go, which then free nothing on the dead connection.
    m_db.close();
    m_preparate.clear();
    if (!m_db.open()) {
        qWarning("PostgreSQL non raggiungibile: %s", qPrintable(m_db.lastError().text()));
        return false;
    }
    try {
        impostaSessione();
        for (const auto& [id, f] : m_allaRiapertura)
            f();
    } catch (const std::exception& e) {
        qWarning("connessione a PostgreSQL riaperta a metà: %s", e.what());
        m_db.close();
        return false;
    }
    qWarning("connessione a PostgreSQL caduta e riaperta");
    return true;
}

void BancaDati::eseguiSenzaParametri(const QString& sql)
{
    QSqlQuery q(m_db);
    if (!q.exec(sql))
        throw std::runtime_error("SQL non riuscito: " + q.lastError().text().toStdString());
}

void BancaDati::inizia()
{
    if (!m_db.transaction() && !(riapriSeCaduta() && m_db.transaction()))
        throw std::runtime_error("transazione non iniziata: " + m_db.lastError().text().toStdString());
    m_inTransazione = true;
}

void BancaDati::conferma()
{
    m_inTransazione = false;
    if (!m_db.commit()) {
        const std::string errore = m_db.lastError().text().toStdString();
        m_db.rollback();
        throw std::runtime_error("transazione non confermata: " + errore);
    }
}

void BancaDati::annulla()
{
    m_inTransazione = false;
    m_db.rollback();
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
    m_rieseguito = false;
    try {
        return _eseguiUnaVolta(sql, parametri);
    } catch (const std::runtime_error&) {
        // A server restarted, or a connection cut: once more on a new one.
        if (!riapriSeCaduta())
            throw;
    }
    m_rieseguito = true;
    return _eseguiUnaVolta(sql, parametri);
}

QSqlQuery& BancaDati::_eseguiUnaVolta(const QString& sql, const QVariantList& parametri)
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
    if (m_taglioDiProva)
        std::exchange(m_taglioDiProva, {})();
    return q;
}

void BancaDati::esegui(const QString& sql, const QVariantList& parametri)
{
    // Finished at once: a statement left active would hold SQLite's read lock.
    _esegui(sql, parametri).finish();
}

int BancaDati::cambiate(const QString& sql, const QVariantList& parametri)
{
    QSqlQuery& q = _esegui(sql, parametri);
    const int quante = q.numRowsAffected();
    q.finish();
    return quante;
}

QList<QVariantMap> BancaDati::righe(const QString& sql, const QVariantList& parametri)
{
    QSqlQuery& q = _esegui(sql, parametri);
    QList<QVariantMap> risultato;
    const QSqlRecord record = q.record();
    while (q.next()) {
        QVariantMap r;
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
