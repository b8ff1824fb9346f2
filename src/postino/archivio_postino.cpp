#include "archivio_postino.h"

#include <QRegularExpression>
#include <stdexcept>

namespace serrapasso {

namespace {

// The same tables on PostgreSQL, with its 64-bit integers and serial.
const char* tabellePostgres[] = {
    "CREATE TABLE IF NOT EXISTS impostazioni (chiave TEXT PRIMARY KEY, valore TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS registro (seq BIGINT PRIMARY KEY, busta TEXT NOT NULL, ricevuto BIGINT NOT "
    "NULL)",
    "CREATE TABLE IF NOT EXISTS pendenti (id TEXT PRIMARY KEY, tipo TEXT NOT NULL, host TEXT NOT NULL,"
    " busta TEXT NOT NULL, firma_token TEXT, creato BIGINT NOT NULL, scade BIGINT NOT NULL,"
    " esito TEXT, da TEXT, chiuso BIGINT)",
    "CREATE TABLE IF NOT EXISTS abbinamenti (id TEXT PRIMARY KEY, tipo TEXT NOT NULL, pub TEXT NOT NULL,"
    " nome TEXT NOT NULL, codice TEXT NOT NULL, piattaforma TEXT, persona TEXT, creato BIGINT NOT NULL,"
    " scade BIGINT NOT NULL, approvato INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS depositi (permesso TEXT PRIMARY KEY, busta TEXT NOT NULL, creato BIGINT NOT "
    "NULL)",
    "CREATE TABLE IF NOT EXISTS storico (n BIGSERIAL PRIMARY KEY, voce TEXT NOT NULL, destinatari TEXT NOT "
    "NULL)",
    // Which relay processes serve the group now, each seen within the last seconds.
    "CREATE TABLE IF NOT EXISTS presenze (processo TEXT PRIMARY KEY, visto BIGINT NOT NULL)",
};

// Both engines: one waiting pairing per key, whichever process asks.
const char* indici[] = {
    "CREATE UNIQUE INDEX IF NOT EXISTS abbinamenti_in_attesa ON abbinamenti (pub) WHERE approvato = 0",
};

// Only where other processes write too: the open requests are counted and expired by
// statement there, from memory on a file of our own (where they would slow every write).
const char* indiciPostgres[] = {
    "CREATE INDEX IF NOT EXISTS pendenti_aperti ON pendenti (host) WHERE chiuso IS NULL",
    "CREATE INDEX IF NOT EXISTS pendenti_scadenze ON pendenti (scade) WHERE chiuso IS NULL",
};

// A history row's own key: its insert, run again after a dropped connection,
// finds the row its first run wrote instead of writing a second one.
const char* storicoPostgres[] = {
    "ALTER TABLE storico ADD COLUMN IF NOT EXISTS chiave TEXT",
    "CREATE UNIQUE INDEX IF NOT EXISTS storico_chiave ON storico (chiave)",
};

} // namespace

bool ArchivioPostino::istanzaValida(const QString& istanza)
{
    // A schema name goes into statements as an identifier, so only these characters.
    static const QRegularExpression forma(QStringLiteral("^[a-z][a-z0-9_]{0,39}$"));
    return forma.match(istanza).hasMatch() && !istanza.startsWith(QLatin1String("pg_"));
}

ArchivioPostino::ArchivioPostino(const QString& dove, const QString& istanza)
    : BancaDati(dove, QStringLiteral("postino"))
    , m_istanza(istanza)
{
    if (condiviso() && !istanzaValida(istanza))
        throw std::runtime_error(
            "nome d'istanza non valido (da 1 a 40 caratteri a-z 0-9 _, prima una lettera)");
    creaSchema();
}

void ArchivioPostino::creaSchema()
{
    if (condiviso()) {
        const QString schema = u'"' + m_istanza + u'"';
        // Several processes may start at once: one creates, the others wait for it.
        transazione([&] {
            riga(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(?))"), {m_istanza});
            eseguiSenzaParametri(QStringLiteral("CREATE SCHEMA IF NOT EXISTS ") + schema);
            eseguiSenzaParametri(QStringLiteral("SET search_path TO ") + schema);
            for (const char* sql : tabellePostgres)
                eseguiSenzaParametri(QLatin1String(sql));
            for (const char* sql : indici)
                eseguiSenzaParametri(QLatin1String(sql));
            for (const char* sql : indiciPostgres)
                eseguiSenzaParametri(QLatin1String(sql));
            for (const char* sql : storicoPostgres)
                eseguiSenzaParametri(QLatin1String(sql));
        });
        // SET inside a transaction that commits stays for the session; a new session sets it again.
        allaRiapertura(
            [this, schema] { eseguiSenzaParametri(QStringLiteral("SET search_path TO ") + schema); });
        return;
    }
    const char* tabelle[] = {
        "CREATE TABLE IF NOT EXISTS impostazioni (chiave TEXT PRIMARY KEY, valore TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS registro (seq INTEGER PRIMARY KEY, busta TEXT NOT NULL,"
        " ricevuto INTEGER NOT NULL)",
        // One row per request, store, amend or proposal, kept until its answer
        // has had time to reach the host.
        "CREATE TABLE IF NOT EXISTS pendenti (id TEXT PRIMARY KEY, tipo TEXT NOT NULL, host TEXT NOT NULL,"
        " busta TEXT NOT NULL, firma_token TEXT, creato INTEGER NOT NULL, scade INTEGER NOT NULL,"
        " esito TEXT, da TEXT, chiuso INTEGER)",
        "CREATE TABLE IF NOT EXISTS abbinamenti (id TEXT PRIMARY KEY, tipo TEXT NOT NULL, pub TEXT NOT NULL,"
        " nome TEXT NOT NULL, codice TEXT NOT NULL, piattaforma TEXT, persona TEXT, creato INTEGER NOT NULL,"
        " scade INTEGER NOT NULL, approvato INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE IF NOT EXISTS depositi (permesso TEXT PRIMARY KEY, busta TEXT NOT NULL,"
        " creato INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS storico (n INTEGER PRIMARY KEY AUTOINCREMENT, voce TEXT NOT NULL,"
        " destinatari TEXT NOT NULL)",
    };
    for (const char* sql : tabelle)
        esegui(QLatin1String(sql));
    for (const char* sql : indici)
        esegui(QLatin1String(sql));
}

std::optional<QString> ArchivioPostino::impostazione(const QString& chiave)
{
    const auto r = riga(QStringLiteral("SELECT valore FROM impostazioni WHERE chiave = ?"), {chiave});
    if (!r)
        return std::nullopt;
    return r->value(QStringLiteral("valore")).toString();
}

void ArchivioPostino::impostaImpostazione(const QString& chiave, const QString& valore)
{
    esegui(QStringLiteral("INSERT INTO impostazioni (chiave, valore) VALUES (?, ?)"
                          " ON CONFLICT(chiave) DO UPDATE SET valore = excluded.valore"),
           {chiave, valore});
}

QList<Json> ArchivioPostino::registro(qint64 dopo)
{
    QList<Json> voci;
    for (const QVariantMap& r :
         righe(QStringLiteral("SELECT seq, busta FROM registro WHERE seq > ? ORDER BY seq"), {dopo}))
        voci.append(Json{{"seq", r.value(QStringLiteral("seq")).toLongLong()},
                         {"busta", daTesto(r.value(QStringLiteral("busta")))}});
    return voci;
}

bool ArchivioPostino::aggiungiAlRegistro(qint64 seq, const Json& busta, qint64 ricevuto)
{
    return cambiate(QStringLiteral("INSERT INTO registro (seq, busta, ricevuto) VALUES (?, ?, ?)"
                                   " ON CONFLICT (seq) DO NOTHING"),
                    {seq, testo(busta), ricevuto}) == 1;
}

Json ArchivioPostino::daTesto(const QVariant& testo)
{
    const QByteArray utf8 = testo.toString().toUtf8();
    return Json::parse(utf8.cbegin(), utf8.cend());
}

QString ArchivioPostino::testo(const Json& valore)
{
    return QString::fromStdString(valore.dump());
}

} // namespace serrapasso
