#include "archivio_app.h"

#include "core/comune/errore.h"
#include "core/comune/testi_errore.h"

#include <cstdio>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <stdexcept>

namespace serrapasso {

namespace {

QString nomeNelCustode(const QString& chiave)
{
    return QStringLiteral("serrapasso.") + chiave;
}

[[noreturn]] void errore(const QString& cosa, const QFileDevice& file)
{
    throw Errore(cosa + u' ' + file.fileName() + QStringLiteral(": ") + testoFile(file.error()));
}

} // namespace

ArchivioApp::ArchivioApp(QString cartella, QString servizio)
    : m_cartella(std::move(cartella))
    , m_custode(std::move(servizio))
{
    // The ledger, the history and the settings are nobody else's to read.
    if (!QDir().mkpath(m_cartella) ||
        !QFile::setPermissions(m_cartella, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw Errore(QStringLiteral("non riesco a creare la cartella ") + m_cartella);
}

QCoro::Task<ArchivioApp> ArchivioApp::apri()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    ArchivioApp archivio(QDir(base).filePath(QStringLiteral("serrapasso")));
    co_return archivio;
}

QString ArchivioApp::_file(const QString& chiave) const
{
    QString nome = chiave;
    for (QChar& c : nome) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_'))
            c = u'_';
    }
    return QDir(m_cartella).filePath(nome + QStringLiteral(".json"));
}

QCoro::Task<std::optional<QString>> ArchivioApp::leggi(QString chiave, bool segreto) const
{
    if (segreto) {
        const std::optional<QByteArray> valore = co_await m_custode.leggi(nomeNelCustode(chiave));
        if (!valore)
            co_return std::nullopt;
        co_return QString::fromUtf8(*valore);
    }
    QFile file(_file(chiave));
    if (!file.exists())
        co_return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        errore(QStringLiteral("non riesco a leggere"), file);
    co_return QString::fromUtf8(file.readAll());
}

QCoro::Task<> ArchivioApp::scrivi(QString chiave, QString valore, bool segreto) const
{
    if (segreto) {
        co_await m_custode.scrivi(nomeNelCustode(chiave), valore.toUtf8());
        co_return;
    }
    // Written whole to a temporary file beside it, flushed to the disk, then
    // put in its place in one step (a rename on Linux, ReplaceFile on
    // Windows): a reader sees the old value or the new one, never half of one.
    QSaveFile file(_file(chiave));
    const QByteArray utf8 = valore.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(utf8) != utf8.size() || !file.commit())
        errore(QStringLiteral("non riesco a scrivere"), file);
    // Earlier versions wrote through "<file>.tmp": one a crash left behind goes.
    QFile::remove(_file(chiave) + QStringLiteral(".tmp"));
}

QCoro::Task<> ArchivioApp::cancella(QString chiave, bool segreto) const
{
    if (segreto) {
        co_await m_custode.togli(nomeNelCustode(chiave));
        co_return;
    }
    QFile file(_file(chiave));
    if (file.exists() && !file.remove())
        errore(QStringLiteral("non riesco a cancellare"), file);
}

ArchivioConPrefisso::ArchivioConPrefisso(const ArchivioApp& archivio, const QString& gruppo)
    : m_archivio(&archivio)
    , m_prefisso(gruppo.isEmpty() ? QString() : QStringLiteral("g.") + gruppo + u'.')
{}

} // namespace serrapasso
