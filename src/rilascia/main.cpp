// serrapasso-rilascia: signs a release. With KEYFILE DIR it writes
// DIR/versioni.json, the manifest the relay serves under /scarica/ (with
// --rilasci DIR), listing each release file of DIR by its platform; with
// --nuova-chiave KEYFILE it makes a new signing key (mode 0600) and prints
// its public half, the value of "chiave_rilasci".

#include "core/proto/base64url.h"
#include "core/proto/chiavi.h"
#include "core/proto/protocollo.h"
#include "core/proto/sodio.h"

#include <cstdio>
#include <fcntl.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <unistd.h>

using namespace serrapasso;

namespace {

// 64 is EX_USAGE in sysexits.h, so a script can tell a wrongly typed command from the 1 of a key,
// file or write that failed.
int uso()
{
    std::fprintf(stderr, "uso: serrapasso-rilascia [--versione X.Y.Z] KEYFILE DIR\n"
                         "     serrapasso-rilascia --nuova-chiave KEYFILE\n");
    return 64;
}

// The file keeps only the random seed, as one line of base64url. The public half is derived from
// the seed through Firmatario, so leggiChiave can rebuild the whole signer from that line alone.
int nuovaChiave(const QString& file)
{
    const QByteArray seme = byteCasuali(Firmatario::lunghezzaSeme);
    const Firmatario f = Firmatario::daSeme(seme);
    // Never over an existing key, and readable by its owner alone from the first byte.
    const int fd =
        ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "serrapasso-rilascia: non creo %s (esiste già, o la cartella non c'è)\n",
                     qPrintable(file));
        return 1;
    }
    const QByteArray testo = b64u(seme).toLatin1() + '\n';
    // A short write counts as a failure as well: part of a seed would be no key, so the public
    // half is printed only after the whole line was written.
    const bool scritto = ::write(fd, testo.constData(), static_cast<size_t>(testo.size())) == testo.size();
    ::close(fd);
    if (!scritto) {
        std::fprintf(stderr, "serrapasso-rilascia: non riesco a scrivere %s\n", qPrintable(file));
        return 1;
    }
    // The key alone goes to stdout and the explanation to stderr, so a script can capture the
    // value without parsing the text around it.
    std::printf("%s\n", qPrintable(f.pub()));
    std::fprintf(stderr,
                 "La chiave pubblica qui sopra è il valore di \"chiave_rilasci\" e della cache di CMake:\n"
                 "  cmake --preset release -DSERRAPASSO_CHIAVE_RILASCI=%s\n"
                 "Il file %s firma i rilasci: tienilo fuori dal repository.\n",
                 qPrintable(f.pub()), qPrintable(file));
    return 0;
}

// Reads back what nuovaChiave wrote. An unreadable file and a seed of the wrong length both give
// nullopt, and main reports the two with one message.
std::optional<Firmatario> leggiChiave(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // trimmed() takes off the newline that nuovaChiave put after the seed, which is not part of
    // the base64url text.
    const QByteArray seme = ub64u(QString::fromLatin1(f.readAll().trimmed()));
    if (seme.size() != Firmatario::lunghezzaSeme)
        return std::nullopt;
    return Firmatario::daSeme(seme);
}

} // namespace

// The arguments, the version and the key are all checked before DIR is looked at, so a failure in
// any of them leaves an existing versioni.json as it was.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList argomenti = QCoreApplication::arguments().mid(1);
    if (argomenti.size() == 2 && argomenti.front() == QLatin1String("--nuova-chiave"))
        return nuovaChiave(argomenti.at(1));
    QString versione = QStringLiteral(SERRAPASSO_VERSIONE);
    // The option counts only in first place and with exactly four arguments. Dropping the pair
    // leaves KEYFILE at 0 and DIR at 1, as without it: "--versione 1.2.3 k d" becomes "k d".
    if (argomenti.size() == 4 && argomenti.front() == QLatin1String("--versione")) {
        versione = argomenti.at(1);
        argomenti = argomenti.mid(2);
    }
    if (argomenti.size() != 2)
        return uso();
    // The built-in version passes through this check too. Three numbers are required: 1.2.3 is
    // accepted, 1.2 and 1.2.3-rc1 are not.
    static const QRegularExpression forma(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
    if (!forma.match(versione).hasMatch()) {
        std::fprintf(stderr, "serrapasso-rilascia: versione non nella forma x.y.z\n");
        return 64;
    }
    const std::optional<Firmatario> chiave = leggiChiave(argomenti.at(0));
    if (!chiave) {
        std::fprintf(stderr, "serrapasso-rilascia: %s non è una chiave dei rilasci\n",
                     qPrintable(argomenti.at(0)));
        return 1;
    }
    const QDir cartella(argomenti.at(1));
    // A release file names its platform: serrapasso-X.Y.Z-<platform>.<extension>.
    static const QRegularExpression nomeRilascio(
        QStringLiteral("^serrapasso-\\d+\\.\\d+\\.\\d+-(linux-x64|windows-x64)\\.(tar\\.gz|msi)$"));
    // The Debian packages of this version: listed too, under "deb-<arch>/<package>",
    // so the relay's page shows their signed hashes; the applications read only their platform.
    static const QRegularExpression nomePacchetto(
        QStringLiteral("^(serrapasso|serrapasso-tessel|postino)_(\\d+\\.\\d+\\.\\d+)_([a-z0-9]+)\\.deb$"));
    // Made an object from the start, so that a DIR with no matching file gives an empty object in
    // the manifest rather than null.
    Json file = Json::object();
    for (const QFileInfo& info : cartella.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name)) {
        QString dove;
        // With versione 1.2.3, serrapasso-tessel_1.2.3_amd64.deb gets the key
        // "deb-amd64/serrapasso-tessel", while the same package at 1.2.2 leaves dove empty.
        if (const QRegularExpressionMatch m = nomeRilascio.match(info.fileName()); m.hasMatch())
            dove = m.captured(1);
        else if (const QRegularExpressionMatch d = nomePacchetto.match(info.fileName());
                 d.hasMatch() && d.captured(2) == versione)
            dove = QStringLiteral("deb-") + d.captured(3) + u'/' + d.captured(1);
        // Neither pattern matched: other files of DIR, among them the versioni.json of an earlier
        // run, stay out of the manifest.
        if (dove.isEmpty())
            continue;
        QFile f(info.filePath());
        // One unreadable release ends the run before anything is written, rather than signing a
        // manifest that lacks it.
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "serrapasso-rilascia: non leggo %s\n", qPrintable(info.filePath()));
            return 1;
        }
        QCryptographicHash impronta(QCryptographicHash::Sha256);
        // Hashes from the open file to its end, so a large package is never held whole in memory.
        impronta.addData(&f);
        file[u8(dove)] = Json{{"nome", u8(info.fileName())},
                              {"sha256", impronta.result().toHex().toStdString()},
                              {"byte", info.size()}};
    }
    const Protocollo protocollo;
    const Json dati{{"versione", u8(versione)}, {"creato", protocollo.adesso()}, {"file", file}};
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a reader finds the
    // old manifest or the new one, never half of one.
    QSaveFile uscita(cartella.filePath(QStringLiteral("versioni.json")));
    if (!uscita.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "serrapasso-rilascia: non scrivo in %s\n", qPrintable(cartella.path()));
        return 1;
    }
    uscita.write(
        QByteArray::fromStdString(protocollo.busta(QStringLiteral("versioni"), dati, *chiave).dump()));
    // An error of the write above shows up here: QSaveFile remembers it and commit() then returns
    // false, leaving the old file alone.
    if (!uscita.commit()) {
        std::fprintf(stderr, "serrapasso-rilascia: versioni.json non salvato\n");
        return 1;
    }
    std::printf("versioni.json: %s, %zu file\n", qPrintable(versione), file.size());
    return 0;
}
