#pragma once

#include "core/comune/archivio.h"
#include "custode_segreti.h"

#include <optional>
#include <QCoroTask>
#include <QString>

namespace serrapasso {

// The application's only persistence: one text value per short key. An
// ordinary value is a file in the archive folder, written atomically; a
// secret goes to the system's secure store under "serrapasso." + key and is
// never written to a file (without a secure store, secrets fail).
class ArchivioApp
{
public:
    // The per-user data folder + "serrapasso", created with its parents.
    static QCoro::Task<ArchivioApp> apri();
    // An archive in a folder of the caller's choice (tests, portable set-ups);
    // servizio names its own space in the secure store.
    explicit ArchivioApp(QString cartella, QString servizio = QStringLiteral("serrapasso"));

    const QString& cartella() const { return m_cartella; }

    QCoro::Task<std::optional<QString>> leggi(QString chiave, bool segreto = false) const;
    QCoro::Task<> scrivi(QString chiave, QString valore, bool segreto = false) const;
    QCoro::Task<> cancella(QString chiave, bool segreto = false) const;

private:
    // The file of an ordinary key: every character outside [a-z0-9_] becomes "_".
    QString _file(const QString& chiave) const;

    QString m_cartella;
    CustodeSegreti m_custode;
};

// One group's view of the archive, the one its engine keeps its files in: every key gets the group's prefix
// ("g." + id + ".", none for the group whose id is empty).
class ArchivioConPrefisso : public Archivio
{
public:
    ArchivioConPrefisso(const ArchivioApp& archivio, const QString& gruppo);

    QCoro::Task<std::optional<QString>> leggi(QString chiave, bool segreto = false) const override
    {
        return m_archivio->leggi(_k(chiave), segreto);
    }
    QCoro::Task<> scrivi(QString chiave, QString valore, bool segreto = false) const override
    {
        return m_archivio->scrivi(_k(chiave), std::move(valore), segreto);
    }
    QCoro::Task<> cancella(QString chiave, bool segreto = false) const override
    {
        return m_archivio->cancella(_k(chiave), segreto);
    }

private:
    QString _k(const QString& chiave) const { return m_prefisso + chiave; }

    const ArchivioApp* m_archivio;
    QString m_prefisso;
};

} // namespace serrapasso
