/*
 * Opens the database through the base class, then creates the tables that are not there yet. The
 * constructor does both, so an object that exists has had its schema run. On an existing file the
 * statements leave tables and rows as they are, so a column changed here does not reach a table
 * made earlier.
 */
#include "archivio_vault.h"

namespace serrapasso {

ArchivioVault::ArchivioVault(const QString& file)
    : BancaDati(file, QStringLiteral("vault-prova"))
{
    creaSchema();
}

void ArchivioVault::creaSchema()
{
    // Commas separate statements; literals without one between them join into a single statement.
    // Referenced tables come before those that refer to them. In voci both utente and org may be
    // NULL, because a row belongs to one or the other. The key of codici_mail allows one code per
    // user.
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

} // namespace serrapasso
