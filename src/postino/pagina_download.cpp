/*
 * Builds the HTML download page from the signed manifest in the releases folder. The folder's
 * manifest is first read into either a parsed value or a sentence that says why there is none, and
 * the page is then put together from whichever came back. Nothing is cached, so each call reads
 * the manifest again and a new release shows at once. Text stays raw until it is joined to the
 * markup, where it is escaped once.
 */
#include "pagina_download.h"

#include "core/aggiornamenti/manifest.h"
#include "core/proto/protocollo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace serrapasso {

namespace {

// Used both for the size check and for the read, so a file that grows between the two still can't
// bring more than 1 MiB into memory.
constexpr qint64 byteMassimiManifest = 1024 * 1024;

// Escapes double quotes as well as angle brackets and ampersands, which is why riga can use it
// inside an href attribute too.
QString h(const QString& testo)
{
    return testo.toHtmlEscaped();
}

// The signed manifest of the folder and its signer, or why there is none.
struct Letto
{
    // When this is empty, problema holds the sentence to show; when it is set, chiave holds the
    // signer and problema is empty.
    std::optional<Manifest> manifest;
    QString chiave;
    QString problema;
};

// Reports failures as text in the result instead of throwing, so the page can be built in either
// case.
Letto leggi(const QString& cartella)
{
    const QString percorso = QDir(cartella).filePath(QStringLiteral("versioni.json"));
    QFile file(percorso);
    // A symbolic link is treated like a missing manifest, so the name can't lead to a file
    // elsewhere.
    if (QFileInfo(percorso).isSymLink() || !file.open(QIODevice::ReadOnly))
        return {std::nullopt, {}, QStringLiteral("Questo postino non ha ancora un rilascio firmato.")};
    if (file.size() > byteMassimiManifest)
        return {std::nullopt, {}, QStringLiteral("Il manifest dei rilasci è troppo grande.")};
    try {
        const Json busta = leggiJson(file.read(byteMassimiManifest));
        const Json& chiave = membro(busta, "chiave");
        // The expected type is passed along, so that an envelope signed for another purpose is not
        // taken for a manifest. The signer's key comes from the envelope itself: the page shows it
        // and leaves the comparison with the expected key to the reader or the app.
        const Json dati = Protocollo().apri(busta, QStringLiteral("versioni"));
        return {Manifest::dai(dati), qs(chiave.get_ref<const std::string&>()), {}};
    } catch (const std::exception&) {
        // Bad JSON, a key that is not a string and a failed signature check all end here with the
        // same sentence, without details.
        return {std::nullopt,
                {},
                QStringLiteral("Il manifest dei rilasci non è leggibile o la firma non torna.")};
    }
}

QString byteLeggibili(qint64 byte)
{
    // Units change at exact powers of 1024: 1023 gives "1023 byte", 1536 gives "1.5 KiB" and
    // 1048576 gives "1.0 MiB".
    if (byte >= 1024 * 1024)
        return QString::number(static_cast<double>(byte) / (1024.0 * 1024.0), 'f', 1) +
               QStringLiteral(" MiB");
    if (byte >= 1024)
        return QString::number(static_cast<double>(byte) / 1024.0, 'f', 1) + QStringLiteral(" KiB");
    return QString::number(byte) + QStringLiteral(" byte");
}

QString riga(const QString& dove, const FileRilascio& f)
{
    // Percent-encoding covers the slash too, so a name stays one path segment: "a b/c" becomes
    // "a%20b%2Fc".
    const QString indirizzo =
        QStringLiteral("/scarica/") + QString::fromLatin1(QUrl::toPercentEncoding(f.nome));
    return QStringLiteral("<tr><td>") + h(dove) + QStringLiteral("</td><td><a href=\"") + h(indirizzo) +
           QStringLiteral("\">") + h(f.nome) + QStringLiteral("</a></td><td>") + h(byteLeggibili(f.byte)) +
           QStringLiteral(" (") + QString::number(f.byte) + QStringLiteral(")</td><td><code>") + h(f.sha256) +
           QStringLiteral("</code></td></tr>\n");
}

} // namespace

QByteArray paginaDownload(const QString& cartellaRilasci)
{
    const Letto l = leggi(cartellaRilasci);
    QString corpo;
    QString titolo = QStringLiteral("Serrapasso");
    if (!l.manifest) {
        corpo = QStringLiteral("<h1>Serrapasso</h1>\n<p>") + h(l.problema) + QStringLiteral("</p>\n");
    } else {
        const Manifest& m = *l.manifest;
        titolo += u' ' + m.versione;
        QString programmi;
        QString pacchetti;
        // The key of each entry decides its table: those that start with "deb-" are packages, and
        // everything else counts as a stand-alone program.
        for (const auto& [dove, f] : m.file)
            (dove.startsWith(QLatin1String("deb-")) ? pacchetti : programmi) += riga(dove, f);
        const QString testa =
            QStringLiteral("<tr><th>Per</th><th>File</th><th>Dimensione</th><th>SHA-256</th></tr>\n");
        // The creation time is in seconds since the epoch and is shown in UTC, so the page doesn't
        // depend on the server's time zone.
        corpo = QStringLiteral("<h1>Serrapasso ") + h(m.versione) +
                QStringLiteral("</h1>\n<p>Rilascio del ") +
                h(QDateTime::fromSecsSinceEpoch(m.creato, Qt::UTC).toString(Qt::ISODate)) +
                QStringLiteral(", firmato dalla chiave dei rilasci <code>") + h(l.chiave) +
                QStringLiteral("</code>.</p>\n");
        if (m.note)
            corpo += QStringLiteral("<p>") + h(*m.note) + QStringLiteral("</p>\n");
        // A section appears only if it has rows, so a release without packages shows no
        // instructions for them.
        if (!pacchetti.isEmpty())
            corpo +=
                QStringLiteral("<h2>Pacchetti Debian 12</h2>\n<table>\n") + testa + pacchetti +
                QStringLiteral(
                    "</table>\n<p>L'app per chi approva: <code>sudo apt install ./serrapasso_*.deb "
                    "./serrapasso-tessel_*.deb</code>. "
                    "Solo <code>tessel</code>, sul computer di un agente: <code>sudo apt install "
                    "./serrapasso-tessel_*.deb</code>. Il postino, come servizio: <code>sudo apt install "
                    "./postino_*.deb</code>, poi la configurazione in <code>/etc/postino/postino.conf</code> "
                    "e <code>sudo systemctl enable --now postino</code>. Un pacchetto si aggiorna con il "
                    "pacchetto nuovo, allo stesso modo.</p>\n");
        if (!programmi.isEmpty())
            corpo +=
                QStringLiteral("<h2>Installazione autonoma</h2>\n<table>\n") + testa + programmi +
                QStringLiteral("</table>\n<p>Si scompatta dove si vuole (<code>tar xzf "
                               "serrapasso-*-linux-x64.tar.gz</code>) e si avvia "
                               "<code>serrapasso/serrapasso</code>: da lì l'app si aggiorna da sola.</p>\n");
        corpo += QStringLiteral(
            "<h2>Controllare un file</h2>\n<p><code>sha256sum NOMEFILE</code> deve dare l'impronta della "
            "tabella. "
            "La tabella viene dal manifest firmato <a href=\"/scarica/versioni.json\">versioni.json</a>: "
            "l'app lo accetta solo se la chiave che lo firma è la sua chiave dei rilasci "
            "(<code>chiave_rilasci</code>), la stessa scritta qui sopra.</p>\n");
    }
    // The title is still raw and is escaped here, whereas corpo is finished markup and must not be
    // escaped again.
    const QString pagina =
        QStringLiteral("<!doctype html>\n<html lang=\"it\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>") +
        h(titolo) +
        QStringLiteral(
            "</title>\n<style>body{font-family:sans-serif;max-width:60rem;margin:2rem auto;padding:0 1rem;"
            "line-height:1.5}table{border-collapse:collapse}td,th{border-bottom:1px solid #ccc;"
            "padding:.3rem .6rem;text-align:left}code{word-break:break-all}</style>\n</head>\n<body>\n") +
        corpo + QStringLiteral("</body>\n</html>\n");
    return pagina.toUtf8();
}

} // namespace serrapasso
