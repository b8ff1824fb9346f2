#include "archivio_postino.h"

namespace serrapasso {

ArchivioPostino::ArchivioPostino(const QString& file)
    : BancaDati(file, QStringLiteral("postino"))
{
    creaSchema();
}

void ArchivioPostino::creaSchema()
{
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

QList<Json> ArchivioPostino::registro()
{
    QList<Json> voci;
    for (const QVariantMap& r : righe(QStringLiteral("SELECT seq, busta FROM registro ORDER BY seq")))
        voci.append(Json{{"seq", r.value(QStringLiteral("seq")).toLongLong()},
                         {"busta", daTesto(r.value(QStringLiteral("busta")))}});
    return voci;
}

void ArchivioPostino::aggiungiAlRegistro(qint64 seq, const Json& busta, qint64 ricevuto)
{
    esegui(QStringLiteral("INSERT INTO registro (seq, busta, ricevuto) VALUES (?, ?, ?)"),
           {seq, testo(busta), ricevuto});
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
