#include "archivio_host.h"

#include "errore_tessel.h"

#include <cstdio>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace serrapasso {

namespace {

const QString fileConfigurazione = QStringLiteral("tessel.json");

} // namespace

ArchivioHost::ArchivioHost()
    : m_cartella(qEnvironmentVariableIsSet("TESSEL_HOME")
                     ? qEnvironmentVariable("TESSEL_HOME")
                     : QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/tessel"))
    , m_custode(QStringLiteral("tessel:") + QDir(m_cartella).absolutePath())
{
    if (!QDir().mkpath(m_cartella))
        throw ErroreTessel(QStringLiteral("non riesco a creare ") + m_cartella);
    QFile::setPermissions(m_cartella, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

Json ArchivioHost::configurazione() const
{
    QFile f(QDir(m_cartella).filePath(fileConfigurazione));
    if (!f.open(QIODevice::ReadOnly))
        return Json::object();
    const QByteArray testo = f.readAll();
    Json c = leggiJsonOScarta(testo);
    if (!c.is_object())
        throw ErroreTessel(f.fileName() + QStringLiteral(" è rovinato: abbina di nuovo questo computer"));
    return c;
}

void ArchivioHost::salvaConfigurazione(const Json& configurazione) const
{
    QSaveFile f(QDir(m_cartella).filePath(fileConfigurazione));
    const QByteArray testo = QByteArray::fromStdString(configurazione.dump(2)) + '\n';
    if (!f.open(QIODevice::WriteOnly) || f.write(testo) != testo.size() || !f.commit())
        throw ErroreTessel(QStringLiteral("non riesco a scrivere ") + f.fileName());
}

QString ArchivioHost::fileSegreto(const QString& nome) const
{
    QString sicuro = nome;
    for (QChar& c : sicuro)
        if (!c.isLetterOrNumber() && c != u'-' && c != u'_')
            c = u'_';
    return QDir(m_cartella).filePath(QStringLiteral("segreti/") + sicuro);
}

void ArchivioHost::avvisaUnaVolta()
{
    if (m_avvisato)
        return;
    m_avvisato = true;
    std::fprintf(stderr,
                 "tessel: nessun portachiavi del sistema raggiungibile: i segreti di tessel stanno in %s, "
                 "leggibili solo da questo utente\n",
                 qPrintable(QDir(m_cartella).filePath(QStringLiteral("segreti"))));
}

QCoro::Task<std::optional<QByteArray>> ArchivioHost::segreto(QString nome)
{
    QFile f(fileSegreto(nome));
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            throw ErroreTessel(QStringLiteral("non riesco a leggere ") + f.fileName());
        co_return f.readAll();
    }
    try {
        co_return co_await m_custode.leggi(nome);
    } catch (const ErroreCustode& e) {
        if (!e.nessunCustode())
            throw ErroreTessel(e.messaggio());
    }
    co_return std::nullopt;
}

QCoro::Task<> ArchivioHost::salvaSegreto(QString nome, QByteArray valore)
{
    try {
        co_await m_custode.scrivi(nome, valore);
        co_return;
    } catch (const ErroreCustode& e) {
        if (!e.nessunCustode())
            throw ErroreTessel(e.messaggio());
    }
    avvisaUnaVolta();
    QDir().mkpath(QFileInfo(fileSegreto(nome)).absolutePath());
    QFile::setPermissions(QFileInfo(fileSegreto(nome)).absolutePath(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile f(fileSegreto(nome));
    // Created readable by the owner alone before any byte is written.
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        f.write(valore) != valore.size() || !f.commit())
        throw ErroreTessel(QStringLiteral("non riesco a scrivere ") + f.fileName());
}

} // namespace serrapasso
