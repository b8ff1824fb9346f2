/*
 * Keeps one sealed envelope per permission in "depositi", with a copy in memory. A write reaches
 * memory only after the database has accepted it. On our own file reads come from memory alone, so
 * carica() must run first; on a shared database di() refreshes the copy from the row.
 */
#include "depositi.h"

namespace serrapasso {

Depositi::Depositi(ArchivioPostino& archivio)
    : m_archivio(archivio)
{}

void Depositi::carica()
{
    for (const QVariantMap& r : m_archivio.righe(QStringLiteral("SELECT * FROM depositi")))
        m_perPermesso.insert(r.value(QStringLiteral("permesso")).toString(),
                             {ArchivioPostino::daTesto(r.value(QStringLiteral("busta"))),
                              r.value(QStringLiteral("creato")).toLongLong()});
}

// With a deposit of `creato` 50 held, one of 50 or 51 replaces it and one of 49 changes no row. If
// the ledger no longer ends at `ultimoSeq` the SELECT yields nothing to insert, whatever the
// times.
Depositi::Esito Depositi::metti(const QString& permesso, const Json& busta, qint64 creato, qint64 ultimoSeq)
{
    // One statement, whoever else writes: the newer deposit wins, and none
    // lands once the ledger has moved (its revocation may be the move).
    bool messo = m_archivio.cambiate(
                     QStringLiteral("INSERT INTO depositi (permesso, busta, creato) SELECT ?, ?, ?"
                                    " WHERE (SELECT COALESCE(MAX(seq), 0) FROM registro) = ?"
                                    " ON CONFLICT (permesso) DO UPDATE SET busta = excluded.busta,"
                                    " creato = excluded.creato WHERE depositi.creato <= excluded.creato"),
                     {permesso, ArchivioPostino::testo(busta), creato, ultimoSeq}) == 1;
    if (!messo && m_archivio.rieseguito()) {
        // Run again on a new connection: the first run may have landed.
        const auto r =
            m_archivio.riga(QStringLiteral("SELECT busta FROM depositi WHERE permesso = ?"), {permesso});
        messo = r && r->value(QStringLiteral("busta")).toString() == ArchivioPostino::testo(busta);
    }
    if (messo) {
        m_perPermesso.insert(permesso, {busta, creato});
        return Esito::Messo;
    }
    // The statement does not say which condition stopped it, so the ledger's end is read again: a
    // different one gives RegistroMosso, otherwise a newer deposit was held.
    const auto r = m_archivio.riga(QStringLiteral("SELECT COALESCE(MAX(seq), 0) AS ultimo FROM registro"));
    return r && r->value(QStringLiteral("ultimo")).toLongLong() != ultimoSeq ? Esito::RegistroMosso
                                                                             : Esito::PiuRecente;
}

// The pointer leads into the map itself, so use it before the next call that may change the map,
// including another di().
const Json* Depositi::di(const QString& permesso)
{
    if (m_archivio.condiviso()) {
        const auto r = m_archivio.riga(
            QStringLiteral("SELECT busta, creato FROM depositi WHERE permesso = ?"), {permesso});
        if (!r) {
            m_perPermesso.remove(permesso);
            return nullptr;
        }
        m_perPermesso.insert(permesso, {ArchivioPostino::daTesto(r->value(QStringLiteral("busta"))),
                                        r->value(QStringLiteral("creato")).toLongLong()});
    }
    const auto it = m_perPermesso.constFind(permesso);
    return it == m_perPermesso.cend() ? nullptr : &it->busta;
}

void Depositi::togliScaduti(const Stato& stato)
{
    // The permissions are listed apart from the map, so entries can be removed during the loop. On
    // a shared database the list comes from the rows, which may include deposits this process
    // never read.
    QStringList tenuti;
    if (m_archivio.condiviso()) {
        for (const QVariantMap& r : m_archivio.righe(QStringLiteral("SELECT permesso FROM depositi")))
            tenuti.append(r.value(QStringLiteral("permesso")).toString());
    } else {
        tenuti = m_perPermesso.keys();
    }
    for (const QString& permesso : std::as_const(tenuti)) {
        if (stato.permessoValido(permesso))
            continue;
        m_archivio.esegui(QStringLiteral("DELETE FROM depositi WHERE permesso = ?"), {permesso});
        m_perPermesso.remove(permesso);
    }
}

} // namespace serrapasso
