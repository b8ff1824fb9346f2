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

bool Depositi::metti(const QString& permesso, const Json& busta, qint64 creato)
{
    const auto it = m_perPermesso.constFind(permesso);
    if (it != m_perPermesso.cend() && it->creato > creato)
        return false;
    m_archivio.esegui(QStringLiteral("INSERT INTO depositi (permesso, busta, creato) VALUES (?, ?, ?)"
                                     " ON CONFLICT(permesso) DO UPDATE SET busta = excluded.busta,"
                                     " creato = excluded.creato"),
                      {permesso, ArchivioPostino::testo(busta), creato});
    m_perPermesso.insert(permesso, {busta, creato});
    return true;
}

const Json* Depositi::di(const QString& permesso) const
{
    const auto it = m_perPermesso.constFind(permesso);
    return it == m_perPermesso.cend() ? nullptr : &it->busta;
}

void Depositi::togliScaduti(const Stato& stato)
{
    QStringList via;
    for (auto it = m_perPermesso.cbegin(); it != m_perPermesso.cend(); ++it)
        if (!stato.permessoValido(it.key()))
            via.append(it.key());
    for (const QString& permesso : via) {
        m_archivio.esegui(QStringLiteral("DELETE FROM depositi WHERE permesso = ?"), {permesso});
        m_perPermesso.remove(permesso);
    }
}

} // namespace serrapasso
