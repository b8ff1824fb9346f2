// Two relays of one group on the test PostgreSQL behind Debian's haproxy,
// configured with the very block docs/postino.md gives (TLS left out): the
// guard's cases through the balancer, and each client counted as itself.

#include "connessione_grezza.h"
#include "postgres_di_prova.h"
#include "postino_di_prova.h"
#include "server_in_ascolto.h"
#include "supporto/attendi.h"
#include "supporto/richiedi.h"

#include <chrono>
#include <gtest/gtest.h>
#include <QCoroTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <signal.h>

using namespace serrapasso;
using namespace serrapasso::prova;
using namespace std::chrono_literals;

namespace {

// The HAProxy block of the relay's docs.
QString configurazioneDocumentata()
{
    // Reading the published block instead of a copy makes the test fail when the documentation
    // stops working.
    QFile f(QStringLiteral(SERRAPASSO_DOC_POSTINO));
    richiedi(f.open(QIODevice::ReadOnly), "docs/postino.md non leggibile");
    const QString testo = QString::fromUtf8(f.readAll());
    const qsizetype sezione = testo.indexOf(QLatin1String("#### Placing groups: HAProxy"));
    const qsizetype inizio = testo.indexOf(QLatin1String("```\n"), sezione);
    // The search starts 4 characters on, past the opening fence and its newline; otherwise it
    // would find the opening fence again.
    const qsizetype fine = testo.indexOf(QLatin1String("```"), inizio + 4);
    richiedi(sezione >= 0 && inizio >= 0 && fine > inizio, "nessuna configurazione HAProxy nei documenti");
    return testo.mid(inizio + 4, fine - inizio - 4);
}

QStringList relay(const QStringList& archivio, const QString& nome)
{
    return archivio + QStringList{QStringLiteral("--processo"),
                                  nome,
                                  QStringLiteral("--proxy-fidati"),
                                  QStringLiteral("127.0.0.1"),
                                  QStringLiteral("--connessioni-per-indirizzo"),
                                  QStringLiteral("4")};
}

// Clients reach the balancer from addresses of their own; the balancer reaches the relays from 127.0.0.1.
const QHostAddress anna(QStringLiteral("127.0.0.2"));
const QHostAddress carlo(QStringLiteral("127.0.0.3"));

// Builds the stack from the bottom up: database, two relays, then haproxy with their real
// addresses. SetUp only waits for the haproxy process to start, so a test must await pronto()
// before sending anything that counts.
class Bilanciatore : public ::testing::Test
{
public:
    void SetUp() override
    {
        if (!PostgresDiProva::disponibile() ||
            QStandardPaths::findExecutable(QStringLiteral("haproxy"), {QStringLiteral("/usr/sbin")})
                .isEmpty())
            GTEST_SKIP() << "PostgreSQL o haproxy non installati (scripts/installa)";
        // One instance name for both relays puts them on the same schema, which makes them one
        // group.
        const QStringList archivio{QStringLiteral("--archivio"), PostgresDiProva::delProgramma().indirizzo(),
                                   QStringLiteral("--istanza"), istanzaNuova()};
        uno = std::make_unique<PostinoDiProva>(relay(archivio, QStringLiteral("uno")));
        due = std::make_unique<PostinoDiProva>(relay(archivio, QStringLiteral("due")));

        QString conf = configurazioneDocumentata();
        const quint16 porta = portaLibera();
        // replace() changes nothing when its text is missing, so the patterns here and below must
        // stay in step with the documented block.
        conf.replace(QRegularExpression(QStringLiteral("bind :443 ssl crt \\S+")),
                     QStringLiteral("bind 127.0.0.1:") + QString::number(porta));
        // A test machine's descriptor limit may not stretch to a server's connection ceiling.
        conf.replace(QStringLiteral("global\n    maxconn 20000"), QStringLiteral("global\n    maxconn 2000"));
        conf.replace(QStringLiteral("10.0.0.5:8470"), QUrl(uno->indirizzo()).authority());
        conf.replace(QStringLiteral("10.0.0.6:8470"), QUrl(due->indirizzo()).authority());
        QFile f(cartella.filePath(QStringLiteral("haproxy.cfg")));
        richiedi(f.open(QIODevice::WriteOnly) && f.write(conf.toUtf8()) > 0, "configurazione non scritta");
        // Flushes the buffer, since haproxy reads the file from another process.
        f.close();

        haproxy.setProcessChannelMode(QProcess::MergedChannels);
        // A file rather than a pipe: nothing has to drain it during the test, and pronto() can
        // quote it on failure.
        haproxy.setStandardOutputFile(cartella.filePath(QStringLiteral("haproxy.log")));
        // `-db` keeps haproxy in the foreground, so the process held here is the one TearDown
        // signals.
        haproxy.start(
            QStandardPaths::findExecutable(QStringLiteral("haproxy"), {QStringLiteral("/usr/sbin")}),
            {QStringLiteral("-db"), QStringLiteral("-f"), f.fileName()});
        richiedi(haproxy.waitForStarted(10'000), "haproxy non parte");
        url = QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(porta));
    }

    void TearDown() override
    {
        // TearDown runs after a skipped SetUp too, when haproxy was never started.
        if (haproxy.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(haproxy.processId()), SIGTERM);
            if (!haproxy.waitForFinished(5000)) {
                haproxy.kill();
                haproxy.waitForFinished();
            }
        }
    }

    // Through the balancer, once it forwards and both relays passed their checks.
    QCoro::Task<> pronto()
    {
        // Refused connections are normal while haproxy starts. A hundred tries with 100 ms between
        // them allow at least ten seconds or so before giving up.
        for (int i = 0; i < 100; ++i) {
            const Grezzo g = co_await grezzo(url, "GET /v1/salute HTTP/1.1\r\nHost: studio\r\n\r\n", 500ms);
            if (g.letto.startsWith("HTTP/1.1 200"))
                co_return;
            co_await QCoro::sleepFor(100ms);
        }
        QFile registro(cartella.filePath(QStringLiteral("haproxy.log")));
        registro.open(QIODevice::ReadOnly);
        throw std::runtime_error("il bilanciatore non inoltra: " +
                                 registro.readAll().right(2000).toStdString());
    }

    // Declared first and so destroyed last: the configuration and log outlive the processes using
    // them.
    QTemporaryDir cartella;
    std::unique_ptr<PostinoDiProva> uno, due;
    QProcess haproxy;
    QUrl url;
};

// A WebSocket opened by hand from `da`: the socket, kept open, and how the upgrade was answered.
struct Sessione
{
    // Owns the connection: destroying or replacing a Sessione closes it, and frees the place it
    // takes at the relay.
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    QByteArray risposta;
};

QCoro::Task<Sessione> apriSessione(QUrl url, QHostAddress da)
{
    Sessione s;
    // Binding must precede connecting, as it fixes the source address the balancer sees.
    s.socket->bind(da);
    s.socket->connectToHost(url.host(), static_cast<quint16>(url.port()));
    s.socket->write("GET /v1/dispositivi/ws HTTP/1.1\r\nHost: studio\r\nConnection: Upgrade\r\n"
                    "Upgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                    "Sec-WebSocket-Version: 13\r\n\r\n");
    // Waits about 2 seconds at most for the end of the headers. On timeout the caller gets what
    // arrived, perhaps nothing, and its check of the status line fails.
    for (int i = 0; i < 200 && !s.risposta.contains("\r\n\r\n"); ++i) {
        co_await QCoro::sleepFor(10ms);
        s.risposta += s.socket->readAll();
    }
    co_return s;
}

TEST_F(Bilanciatore, ILimitiTengonoAttraversoHAProxy)
{
    // The fixture is passed as an argument, not captured: a coroutine copies its parameters into
    // its frame, while captures stay in the lambda object.
    attendi([](Bilanciatore* t) -> QCoro::Task<> {
        co_await t->pronto();
        const QByteArray get = "GET /v1/gruppo HTTP/1.1\r\nHost: studio\r\n";
        const QByteArray lunga = get + "X-Tanto: " + QByteArray(200 << 10, 'a') + "\r\n\r\n";
        struct Caso
        {
            const char* nome;
            QByteArray invia;
            QByteArray inizio; // how the answer starts; empty: none at all
        };
        // Each case pairs raw bytes with the start of the expected answer. `HTTP/1.1 4` accepts
        // any 4xx status, where the exact code does not matter. The last case sends two requests
        // in one go: the first must get a 400 and the second, with its 200 KiB header, must not be
        // served behind it.
        const Caso casi[] = {
            {"una richiesta", get + "\r\n", "HTTP/1.1 200"},
            {"righe vuote, poi silenzio", "\r\n\r\n", "HTTP/1.1 408"},
            {"intestazione mai finita", get + "Host:", "HTTP/1.1 408"},
            {"intestazione di 64 KiB", get + "X-Tanto: " + QByteArray(64 << 10, 'a') + "\r\n\r\n",
             "HTTP/1.1 4"},
            {"100 MiB annunciati, 5 inviati",
             "POST /v1/host/richieste HTTP/1.1\r\nHost: studio\r\nContent-Type: application/json\r\n"
             "Content-Length: 104857600\r\n\r\n" +
                 QByteArray(5 << 20, ' '),
             "HTTP/1.1 413"},
            {"quasi upgrade, poi 200 KB",
             get + "Connection: Upgrade\r\nUpgrade: websocket, h2c\r\n\r\n" + lunga, "HTTP/1.1 400"},
        };
        // All at once: the slow ones wait out the balancer's `timeout http-request`.
        std::vector<QCoro::Task<Grezzo>> prove;
        // A QCoro task starts when called, so these already overlap; awaiting them later only
        // collects the results.
        for (const Caso& c : casi)
            prove.push_back(grezzo(t->url, c.invia, 20s, 0ms, {}, anna));
        // A header trickled one byte every 2 seconds.
        QTcpSocket goccia;
        goccia.bind(carlo);
        goccia.connectToHost(t->url.host(), static_cast<quint16>(t->url.port()));
        const auto inizioGoccia = std::chrono::steady_clock::now();
        // Twelve bytes reach no further than `GET /v1/grup`, so the request line is never
        // complete. All the rounds would take about 24 seconds; the loop stops sooner once the
        // balancer closes the connection.
        for (int i = 0; i < 12 && goccia.state() != QAbstractSocket::UnconnectedState; ++i) {
            goccia.write(get.mid(i, 1));
            co_await QCoro::sleepFor(2s);
        }
        const auto fineGoccia = std::chrono::steady_clock::now();
        // prove and casi share their order, so index i pairs an answer with its case.
        for (std::size_t i = 0; i < prove.size(); ++i) {
            const Grezzo g = co_await std::move(prove[i]);
            const Caso& c = casi[i];
            EXPECT_TRUE(g.letto.startsWith(c.inizio)) << c.nome << ": " << g.letto.left(80).toStdString();
            // Any text starts with an empty prefix, so a case expecting silence needs this second
            // check.
            EXPECT_TRUE(!c.inizio.isEmpty() || g.letto.isEmpty())
                << c.nome << ": " << g.letto.left(80).toStdString();
            // Looks through the whole answer, not just its start, to catch a 200 that follows the
            // refusal on the same connection.
            if (c.inizio != "HTTP/1.1 200") {
                EXPECT_FALSE(g.letto.contains("HTTP/1.1 200")) << c.nome;
            }
            // The balancer drains a refused upload until its `timeout client`: only the answer counts there.
            if (c.inizio != "HTTP/1.1 200" && c.inizio != "HTTP/1.1 413") {
                EXPECT_TRUE(g.chiusa) << c.nome;
            }
        }
        EXPECT_EQ(goccia.state(), QAbstractSocket::UnconnectedState) << "a trickled header held open";
        // Running through all twelve rounds would exceed this bound, so meeting it shows the
        // connection was cut midway.
        EXPECT_LT(fineGoccia - inizioGoccia, 20s) << "held past the balancer's timeout http-request";

        // Sessions of Anna's devices, one after another, give their places back.
        for (int i = 0; i < 5; ++i) {
            // Five rounds against a ceiling of 4: if closed sessions kept their places, the fifth
            // would get 429 instead of 101.
            Sessione s = co_await apriSessione(t->url, anna);
            EXPECT_TRUE(s.risposta.startsWith("HTTP/1.1 101"))
                << i << ": " << s.risposta.left(80).toStdString();
            s.socket->abort();
            // Gives the close time to travel through the balancer to the relay before the next
            // session asks for a place.
            co_await QCoro::sleepFor(100ms);
        }
        // Four held: her fifth is refused by the relay, Carlo's through the same balancer is not.
        std::vector<Sessione> aperte;
        // The vector keeps the four sockets open; dropping one would make room for the fifth.
        for (int i = 0; i < 4; ++i)
            aperte.push_back(co_await apriSessione(t->url, anna));
        const Sessione quinta = co_await apriSessione(t->url, anna);
        EXPECT_TRUE(quinta.risposta.startsWith("HTTP/1.1 429")) << quinta.risposta.left(80).toStdString();
        // Were connections counted under the balancer's address, Carlo would find Anna's four
        // already there and be refused like her fifth.
        const Sessione diCarlo = co_await apriSessione(t->url, carlo);
        EXPECT_TRUE(diCarlo.risposta.startsWith("HTTP/1.1 101")) << diCarlo.risposta.left(80).toStdString();
    }(this));
}

} // namespace
