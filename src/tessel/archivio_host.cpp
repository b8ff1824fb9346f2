/*
 * Keeps tessel's local state in one folder: JSON files for the pairing, the waiting requests and
 * the learnt names, plus secrets that go to the system's store or, where there is none, to files
 * under segreti/. The constructor checks the folder before any method can use it, and subfolders
 * get the same check when a secret file is read or written or a wait is saved. Files are replaced
 * through QSaveFile, so a failed write leaves the previous content in place. The store's
 * ErroreCustode is turned into ErroreTessel, except when it means that no store exists.
 * segretoOCrea combines segreto and salvaSegreto under a lock between processes.
 */
#include "archivio_host.h"

#include "errore_tessel.h"

#include <cstdio>
#include <fcntl.h>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace serrapasso {

namespace {

const QString fileConfigurazione = QStringLiteral("tessel.json");
const QString fileNomi = QStringLiteral("nomi.json");
// A cache, bounded: the oldest pairs of a group go first.
constexpr std::size_t nomiPerGruppo = 500;
constexpr qint64 fileNomiMassimo = 1024 * 1024;

// Creates the folder for this user alone, or checks that an existing one is
// this user's and that nobody else may write in it.
void cartellaPropria(const QString& cartella)
{
    if (!QFileInfo::exists(cartella)) {
        if (!QDir().mkpath(cartella))
            throw ErroreTessel(QStringLiteral("non riesco a creare ") + cartella);
        // mkpath follows the umask, so the folder is narrowed to 0700 afterwards. The checks below
        // run on a new folder too, and would catch write bits that stayed.
        QFile::setPermissions(cartella, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    struct stat info
    {};
    // stat follows symbolic links, so a linked folder is judged by its target's type, owner and
    // mode.
    if (::stat(QFile::encodeName(cartella).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw ErroreTessel(cartella + QStringLiteral(" non è una cartella"));
    if (info.st_uid != ::getuid())
        throw ErroreTessel(cartella + QStringLiteral(" non è di questo utente: tessel non la usa"));
    // Others may read the folder but not write in it: 0755 masked with 0022 gives 0 and passes,
    // 0775 gives 0020 and throws.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw ErroreTessel(cartella +
                           QStringLiteral(" è scrivibile da altri utenti: tessel non la usa "
                                          "(chmod go-w ") +
                           cartella + u')');
}

// Ids become file names under attese/. The pattern lets no dot or slash through, so an id cannot
// point outside that folder.
const QRegularExpression& formaId()
{
    static const QRegularExpression forma(QStringLiteral("^[A-Za-z0-9_-]{8,64}$"));
    return forma;
}

} // namespace

// m_cartella must stay declared before m_custode, whose string is built from it. The path is made
// absolute there, so the same folder reached by a relative path gives the same string.
ArchivioHost::ArchivioHost()
    : m_cartella(qEnvironmentVariableIsSet("TESSEL_HOME")
                     ? qEnvironmentVariable("TESSEL_HOME")
                     : QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/tessel"))
    , m_custode(QStringLiteral("tessel:") + QDir(m_cartella).absolutePath())
{
    cartellaPropria(m_cartella);
}

// A file that cannot be opened counts as not paired; one that opens but holds no JSON object
// throws, so damage is not mistaken for a fresh start.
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
    // commit() renames a finished temporary file over the old one, so a reader finds either the
    // old pairing or the new one, not half of it.
    QSaveFile f(QDir(m_cartella).filePath(fileConfigurazione));
    const QByteArray testo = QByteArray::fromStdString(configurazione.dump(2)) + '\n';
    if (!f.open(QIODevice::WriteOnly) || f.write(testo) != testo.size() || !f.commit())
        throw ErroreTessel(QStringLiteral("non riesco a scrivere ") + f.fileName());
}

QString ArchivioHost::fileSegreto(const QString& nome) const
{
    // A name of letters, digits, - and _ is its own file name; any other is
    // "=" and its digest, so that two names never share a file.
    static const QRegularExpression sicuro(QStringLiteral("^[A-Za-z0-9_-]{1,100}$"));
    // "token-sito/db" has a slash, so it becomes "=" and 64 hex digits. The plain pattern excludes
    // "=", which keeps the two kinds of name apart.
    const QString file =
        sicuro.match(nome).hasMatch()
            ? nome
            : u'=' + QString::fromLatin1(
                         QCryptographicHash::hash(nome.toUtf8(), QCryptographicHash::Sha256).toHex());
    return QDir(m_cartella).filePath(QStringLiteral("segreti/") + file);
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

// `nome` is taken by value because the coroutine suspends: a reference could outlive the caller's
// string.
QCoro::Task<std::optional<QByteArray>> ArchivioHost::segreto(QString nome)
{
    QFile f(fileSegreto(nome));
    if (f.exists()) {
        // The constructor checked only the main folder; segreti/ has its own owner and mode,
        // checked before a secret is believed.
        cartellaPropria(QFileInfo(f).absolutePath());
        if (!f.open(QIODevice::ReadOnly))
            throw ErroreTessel(QStringLiteral("non riesco a leggere ") + f.fileName());
        co_return f.readAll();
    }
    try {
        co_return co_await m_custode.leggi(nome);
    } catch (const ErroreCustode& e) {
        // With no store and no file the secret does not exist, so the result is empty. Any other
        // store failure must throw: read as "none", it would make segretoOCrea replace a key that
        // is still there.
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
        // Falling back to a file is for a system without a store. A store that exists but fails is
        // reported, and the secret is not written to disk.
        if (!e.nessunCustode())
            throw ErroreTessel(e.messaggio());
    }
    avvisaUnaVolta();
    cartellaPropria(QFileInfo(fileSegreto(nome)).absolutePath());
    QSaveFile f(fileSegreto(nome));
    // Created readable by the owner alone before any byte is written.
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        f.write(valore) != valore.size() || !f.commit())
        throw ErroreTessel(QStringLiteral("non riesco a scrivere ") + f.fileName());
}

namespace {

// An exclusive lock on a file of the folder, for as long as the object lives.
class Blocco
{
public:
    // O_CLOEXEC keeps a child process from inheriting the descriptor and with it the lock;
    // O_NOFOLLOW refuses a symbolic link in the file's place. If opening fails the constructor
    // throws, so the destructor never closes -1.
    explicit Blocco(const QString& file)
        : m_fd(::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (m_fd < 0)
            throw ErroreTessel(QStringLiteral("non riesco ad aprire ") + file);
    }
    ~Blocco() { ::close(m_fd); } // closing releases the lock
    // A copy would close the same descriptor, dropping the lock while the other object still
    // counts on it.
    Blocco(const Blocco&) = delete;
    Blocco& operator=(const Blocco&) = delete;
    // Returns false at once when the lock is taken, so the caller can sleep in the coroutine
    // instead of blocking the thread.
    bool prendi() { return ::flock(m_fd, LOCK_EX | LOCK_NB) == 0; }

private:
    int m_fd;
};

} // namespace

// The first read takes no lock, so the usual case of an existing secret costs no waiting.
QCoro::Task<QByteArray> ArchivioHost::segretoOCrea(QString nome, std::function<QByteArray()> nuovo)
{
    if (std::optional<QByteArray> gia = co_await segreto(nome))
        co_return *gia;
    // Lives in the coroutine's frame, so the lock holds across the awaits below until the secret
    // is saved or an exception leaves.
    Blocco blocco(QDir(m_cartella).filePath(QStringLiteral("segreti.lock")));
    // Another tessel may hold it across its own secure-store calls: waited for, not for ever.
    for (int tentativo = 0; !blocco.prendi(); ++tentativo) {
        // 500 pauses of 20 ms make about 10 seconds of waiting before giving up.
        if (tentativo >= 500)
            throw ErroreTessel(QStringLiteral("un altro tessel tiene occupato ") + m_cartella);
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
    // Read again under the lock: the one that held it may have made it.
    if (std::optional<QByteArray> fatto = co_await segreto(nome))
        co_return *fatto;
    const QByteArray valore = nuovo();
    // Saved before it is returned: if saving throws, no caller goes on with a key that the next
    // run would not find.
    co_await salvaSegreto(nome, valore);
    co_return valore;
}

QCoro::Task<> ArchivioHost::togliSegreto(QString nome)
{
    // The secret may sit in a fallback file or in the store, so both are cleared; having no store
    // is not an error here.
    QFile::remove(fileSegreto(nome));
    try {
        co_await m_custode.togli(nome);
    } catch (const ErroreCustode& e) {
        if (!e.nessunCustode())
            throw ErroreTessel(e.messaggio());
    }
}

void ArchivioHost::salvaAttesa(const QString& id, const Json& contesto) const
{
    // An id that does not fit is skipped without an error here and in togliAttesa, while attesa
    // throws for it.
    if (!formaId().match(id).hasMatch())
        return;
    const QString cartella = QDir(m_cartella).filePath(QStringLiteral("attese"));
    cartellaPropria(cartella);
    QSaveFile f(QDir(cartella).filePath(id + QStringLiteral(".json")));
    const QByteArray testo = QByteArray::fromStdString(contesto.dump()) + '\n';
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        f.write(testo) != testo.size() || !f.commit())
        throw ErroreTessel(QStringLiteral("non riesco a scrivere ") + f.fileName());
}

std::optional<Json> ArchivioHost::attesa(const QString& id) const
{
    if (!formaId().match(id).hasMatch())
        throw ErroreTessel(
            QStringLiteral("id di richiesta non valido (da 8 a 64 caratteri A-Z a-z 0-9 _ -)"));
    QFile f(QDir(m_cartella).filePath(QStringLiteral("attese/") + id + QStringLiteral(".json")));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 64 KiB are read, whatever the file's size.
    Json contesto = leggiJsonOScarta(f.read(64 * 1024));
    if (!contesto.is_object())
        throw ErroreTessel(f.fileName() + QStringLiteral(" è rovinato"));
    return contesto;
}

void ArchivioHost::togliAttesa(const QString& id) const
{
    if (formaId().match(id).hasMatch())
        QFile::remove(QDir(m_cartella).filePath(QStringLiteral("attese/") + id + QStringLiteral(".json")));
}

Json ArchivioHost::leggiNomi() const
{
    QFile f(QDir(m_cartella).filePath(fileNomi));
    if (!f.open(QIODevice::ReadOnly))
        return Json::object();
    // Only a cache: a damaged or oversized file is started again, never a failure.
    Json nomi = leggiJsonOScarta(f.read(fileNomiMassimo));
    return nomi.is_object() ? nomi : Json::object();
}

std::optional<QString> ArchivioHost::nomeTenuto(const QString& gruppo, const QString& testo) const
{
    const Json nomi = leggiNomi();
    // `suo` may refer into `nomi`, which is why the parsed file is held in a local instead of
    // being passed on as a temporary.
    const Json& suo = membro(membro(nomi, u8(gruppo).c_str()), u8(testo).c_str());
    if (!suo.is_string() || suo.get_ref<const std::string&>().empty())
        return std::nullopt;
    return qs(suo.get<std::string>());
}

QList<std::pair<QString, QString>> ArchivioHost::nomiTenuti(const QString& gruppo) const
{
    QList<std::pair<QString, QString>> coppie;
    const Json nomi = leggiNomi();
    const Json& suoi = membro(nomi, u8(gruppo).c_str());
    if (suoi.is_object())
        for (const auto& [testo, nome] : suoi.items())
            if (nome.is_string())
                coppie.append({qs(testo), qs(nome.get<std::string>())});
    return coppie;
}

void ArchivioHost::tieniNome(const QString& gruppo, const QString& testo, const QString& nome) const
{
    Json nomi = leggiNomi();
    // operator[] adds a null entry for a group not seen before; the check below turns it, or a
    // damaged value, into an empty object.
    Json& suoi = nomi[u8(gruppo)];
    if (!suoi.is_object())
        suoi = Json::object();
    const std::string chiave = u8(testo);
    // Nothing to change, so no write: either there is no pair to drop, or the same name is already
    // kept. In that second case the pair also keeps its place in the order.
    if (nome.isEmpty() ? !suoi.contains(chiave) : suoi.value(chiave, std::string()) == u8(nome))
        return;
    suoi.erase(chiave); // learnt again: it moves to the end
    if (!nome.isEmpty())
        suoi[chiave] = u8(nome);
    // Relies on Json keeping insertion order, so that begin() is the oldest pair: the 501st pushes
    // out the first. A loop, because the file read may already hold more than the limit.
    while (suoi.size() > nomiPerGruppo)
        suoi.erase(suoi.begin());
    QSaveFile f(QDir(m_cartella).filePath(fileNomi));
    const QByteArray testoFile = QByteArray::fromStdString(nomi.dump(2)) + '\n';
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        f.write(testoFile) != testoFile.size() || !f.commit())
        throw ErroreTessel(QStringLiteral("non riesco a scrivere ") + f.fileName());
}

} // namespace serrapasso
