// The download of a release file: against a server whose chunks the test
// sends one by one (too many, too few, one byte changed, another status, a
// stall), against a real relay with --rilasci, and into a folder that must
// be ours alone.

#include "core/aggiornamenti/aggiornamenti.h"
#include "core/aggiornamenti/cartella_scaricamenti.h"
#include "core/proto/protocollo.h"
#include "postino/postino_di_prova.h"
#include "supporto/attendi.h"

#include <gtest/gtest.h>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// An HTTP server that answers every request with the status, the headers and
// then the chunks given, each after its pause; it closes the connection at the
// end unless told to stall.
class ServerAPezzi : public QObject
{
public:
    struct Pezzo
    {
        QByteArray dati;
        int pausaMs = 0;
    };

    ServerAPezzi(int stato, qint64 lunghezza, QList<Pezzo> pezzi, bool resta = false)
        : m_stato(stato)
        , m_lunghezza(lunghezza)
        , m_pezzi(std::move(pezzi))
        , m_resta(resta)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    if (!s->readAll().contains("\r\n\r\n") || s->property("servito").toBool())
                        return;
                    s->setProperty("servito", true);
                    s->write("HTTP/1.1 " + QByteArray::number(m_stato) +
                             " X\r\nContent-Length: " + QByteArray::number(m_lunghezza) +
                             "\r\nContent-Type: application/octet-stream\r\n\r\n");
                    manda(s, 0);
                });
            }
        });
    }

    QString indirizzo() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    void manda(QTcpSocket* s, int i)
    {
        if (i >= m_pezzi.size()) {
            if (!m_resta)
                s->disconnectFromHost();
            return;
        }
        QTimer::singleShot(m_pezzi.at(i).pausaMs, s, [this, s, i] {
            s->write(m_pezzi.at(i).dati);
            s->flush();
            manda(s, i + 1);
        });
    }

    QTcpServer m_server;
    int m_stato;
    qint64 m_lunghezza;
    QList<Pezzo> m_pezzi;
    bool m_resta;
};

Manifest manifestPer(const QByteArray& contenuto, qint64 byte)
{
    Manifest m;
    m.versione = QStringLiteral("9.0.0");
    FileRilascio f;
    f.nome = QStringLiteral("serrapasso-9.0.0-linux-x64.tar.gz");
    f.byte = byte;
    f.sha256 = QString::fromLatin1(QCryptographicHash::hash(contenuto, QCryptographicHash::Sha256).toHex());
    m.file.insert_or_assign(QStringLiteral("linux-x64"), f);
    return m;
}

struct Esito
{
    QString errore; // "" when it succeeded
    QByteArray letto;
    QList<qint64> avanzamenti;
};

QCoro::Task<Esito> prova(QString base, Manifest manifest, QString cartella,
                         std::chrono::milliseconds silenzio = std::chrono::seconds(30),
                         std::chrono::milliseconds termine = std::chrono::minutes(1))
{
    QNetworkAccessManager rete;
    const Protocollo protocollo;
    Aggiornamenti a(protocollo, std::move(base), QStringLiteral("chiave"), &rete,
                    QStringLiteral("linux-x64"));
    a.silenzioScaricamento = silenzio;
    a.termineScaricamento = termine;
    Esito e;
    try {
        Aggiornamenti::Avanzamento avanza = [&e](qint64 ricevuti, qint64) { e.avanzamenti.append(ricevuti); };
        const QString file = co_await a.scarica(std::move(manifest), std::move(avanza), cartella);
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        e.letto = f.readAll();
    } catch (const ErroreAggiornamento& err) {
        e.errore = err.messaggio();
    }
    co_return e;
}

// What the progress may say however loopback splits or joins the chunks:
// counts that only grow, never past the signed length, each step over 2% of
// it (the server's pieces are larger, a duplicate report is not). Which
// counts appear depends on the split; the last one the cases fix.
void controllaAvanzamenti(const QList<qint64>& avanzamenti, qint64 byte)
{
    qint64 prima = 0;
    for (const qint64 ricevuti : avanzamenti) {
        EXPECT_LE(ricevuti, byte) << "a chunk past the length is not reported";
        EXPECT_GT(static_cast<double>(ricevuti - prima) / static_cast<double>(byte), 0.02)
            << prima << " → " << ricevuti;
        prima = ricevuti;
    }
}

TEST(Scarica, PezziCheIlServerManda)
{
    const QByteArray dati = QByteArray(1000, 'a') + QByteArray(500, 'b');
    QByteArray cambiato = dati;
    cambiato[700] = 'z';
    struct Caso
    {
        const char* nome;
        int stato;
        qint64 lunghezza;
        QList<ServerAPezzi::Pezzo> pezzi;
        qint64 byte;
        const char* errore;
        // The last count reported: 0 for none at all, -1 when the network's
        // split decides (the chunk over the length may come with the first).
        qint64 ultimo;
    };
    const std::vector<Caso> casi{
        {"intero",
         200,
         1500,
         {{dati.left(600)}, {dati.mid(600, 600), 80}, {dati.mid(1200), 80}},
         1500,
         "",
         1500},
        {"oltre",
         200,
         1600,
         {{dati.left(600)}, {dati.mid(600, 600) + "xx", 80}},
         1000,
         "il file scaricato è di 1202 byte invece di 1000",
         -1},
        {"meno", 200, 600, {{dati.left(600)}}, 1500, "il file scaricato è di 600 byte invece di 1500", 600},
        {"un byte cambiato",
         200,
         1500,
         {{cambiato}},
         1500,
         "l'impronta del file scaricato non è quella del manifest",
         1500},
        {"404", 404, 9, {{"non c'è!!"}}, 1500, "file non scaricabile (404)", 0},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        QTemporaryDir casa;
        const QString cartella = QDir(casa.path()).filePath(QStringLiteral("aggiornamenti"));
        ServerAPezzi server(c.stato, c.lunghezza, c.pezzi);
        const Esito e = attendi(prova(server.indirizzo(), manifestPer(dati, c.byte), cartella));
        EXPECT_EQ(e.errore, QString::fromUtf8(c.errore));
        controllaAvanzamenti(e.avanzamenti, c.byte);
        if (c.ultimo >= 0) {
            EXPECT_EQ(e.avanzamenti.value(e.avanzamenti.size() - 1, 0), c.ultimo);
        }
        const QStringList rimasti = QDir(cartella).entryList(QDir::Files | QDir::Hidden);
        if (e.errore.isEmpty()) {
            EXPECT_EQ(e.letto, dati);
            EXPECT_EQ(rimasti, QStringList{QStringLiteral("serrapasso-9.0.0-linux-x64.tar.gz")});
        } else {
            EXPECT_TRUE(rimasti.isEmpty()) << "a failed download leaves no file";
        }
    }
}

// A server that stops sending: the silence ends it; one that trickles: the deadline does.
TEST(Scarica, ServerFermoOLento)
{
    const QByteArray dati(1500, 'c');
    QTemporaryDir casa;
    const QString cartella = QDir(casa.path()).filePath(QStringLiteral("aggiornamenti"));
    ServerAPezzi fermo(200, 1500, {{dati.left(100)}}, true);
    const Esito e =
        attendi(prova(fermo.indirizzo(), manifestPer(dati, 1500), cartella, std::chrono::milliseconds(300)));
    EXPECT_EQ(e.errore, QStringLiteral("scaricamento fermo: niente dal postino per 300 ms"));
    EXPECT_TRUE(QDir(cartella).isEmpty());

    QList<ServerAPezzi::Pezzo> goccia;
    for (int i = 0; i < 30; ++i)
        goccia.append({dati.mid(i * 50, 50), 60});
    ServerAPezzi lento(200, 1500, goccia);
    const Esito l = attendi(prova(lento.indirizzo(), manifestPer(dati, 1500), cartella,
                                  std::chrono::seconds(30), std::chrono::milliseconds(700)));
    EXPECT_EQ(l.errore, QStringLiteral("scaricamento non finito entro 700 ms"));
    EXPECT_TRUE(QDir(cartella).isEmpty());
}

// From a real relay's release folder: the file it serves, and one it does not have.
TEST(Scarica, DaUnPostinoVero)
{
    QTemporaryDir rilasci;
    QByteArray dati;
    for (int i = 0; i < 20'000; ++i)
        dati += QByteArray::number(i);
    {
        QFile f(QDir(rilasci.path()).filePath(QStringLiteral("serrapasso-9.0.0-linux-x64.tar.gz")));
        f.open(QIODevice::WriteOnly);
        f.write(dati);
    }
    PostinoDiProva postino({QStringLiteral("--rilasci"), rilasci.path()});
    QTemporaryDir casa;
    const QString cartella = QDir(casa.path()).filePath(QStringLiteral("a/b/aggiornamenti"));
    const Esito e = attendi(prova(postino.indirizzo() + u'/', manifestPer(dati, dati.size()), cartella));
    EXPECT_EQ(e.errore, QString());
    EXPECT_EQ(e.letto, dati);
    EXPECT_EQ(e.avanzamenti.value(e.avanzamenti.size() - 1), dati.size());
    struct stat info
    {};
    ASSERT_EQ(::stat(QFile::encodeName(cartella).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    Manifest altro = manifestPer(dati, dati.size());
    altro.file.at(QStringLiteral("linux-x64")).nome = QStringLiteral("serrapasso-9.9.9-linux-x64.tar.gz");
    EXPECT_EQ(attendi(prova(postino.indirizzo(), altro, cartella)).errore,
              QStringLiteral("file non scaricabile (404)"));
    Manifest senza = manifestPer(dati, dati.size());
    senza.file.clear();
    EXPECT_EQ(attendi(prova(postino.indirizzo(), senza, cartella)).errore,
              QStringLiteral("il rilascio non ha il file di questo sistema"));
}

// A link where the file goes, a link as the folder, a folder of another user:
// refused before a byte is fetched, and nothing behind a link is touched.
TEST(Scarica, CartellaSoloNostra)
{
    QTemporaryDir casa;
    const QDir d(casa.path());
    const QString altrove = d.filePath(QStringLiteral("altrove.txt"));
    {
        QFile f(altrove);
        f.open(QIODevice::WriteOnly);
        f.write("da non toccare");
    }
    const QString cartella = d.filePath(QStringLiteral("aggiornamenti"));
    preparaCartella(cartella);
    const QString bersaglio = QDir(cartella).filePath(QStringLiteral("serrapasso-9.0.0-linux-x64.tar.gz"));
    ASSERT_TRUE(QFile::link(altrove, bersaglio));
    const QByteArray dati(10, 'x');
    ServerAPezzi server(200, 10, {{dati}});
    EXPECT_TRUE(attendi(prova(server.indirizzo(), manifestPer(dati, 10), cartella))
                    .errore.startsWith(QStringLiteral("al posto del file da scaricare c'è altro")));
    QFile f(altrove);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), QByteArray("da non toccare"));

    const QString collegata = d.filePath(QStringLiteral("collegata"));
    ASSERT_TRUE(QFile::link(casa.path(), collegata));
    EXPECT_THROW(preparaCartella(collegata), ErroreAggiornamento);

    // Someone else's folder; only root can make one.
    if (::geteuid() == 0) {
        const QString sua = d.filePath(QStringLiteral("sua"));
        QDir().mkpath(sua);
        ASSERT_EQ(::chown(QFile::encodeName(sua).constData(), 65534, 65534), 0);
        EXPECT_THROW(preparaCartella(sua), ErroreAggiornamento);
    }
    // A folder open to others is closed again.
    const QString aperta = d.filePath(QStringLiteral("aperta"));
    QDir().mkpath(aperta);
    ::chmod(QFile::encodeName(aperta).constData(), 0777);
    preparaCartella(aperta);
    struct stat info
    {};
    ::stat(QFile::encodeName(aperta).constData(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

} // namespace
