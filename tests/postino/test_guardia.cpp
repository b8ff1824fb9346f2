// What one connection may cost our servers, tried over raw sockets against the
// real programs: the relay and the test vault share the guard, so every case
// runs against both. The framing reader's agreement with QtHttpServer is
// tested here too, since only the real library says where it ends a request.

#include "connessione_grezza.h"
#include "postino_di_prova.h"
#include "server_in_ascolto.h"
#include "servizi/intestazione_proxy.h"
#include "servizi/lettore_richieste.h"
#include "supporto/attendi.h"
#include "supporto/registro_di_prova.h"
#include "supporto/richiedi.h"

#include <chrono>
#include <gtest/gtest.h>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>

using namespace serrapasso;
using namespace serrapasso::prova;
using namespace std::chrono_literals;

namespace {

// A certificate and key for loopback, made by the openssl program.
struct CertificatoDiProva
{
    // Members are initialised in declaration order, so the folder must stay above the two paths
    // built from it. It is deleted with this object, so a test declares the certificate before the
    // server that is given its files.
    QTemporaryDir cartella;
    QString cert = cartella.filePath(QStringLiteral("cert.pem"));
    QString chiave = cartella.filePath(QStringLiteral("chiave.pem"));

    // Runs openssl and waits for it, so both files are there once the object exists. If the
    // program cannot be started, waitForFinished returns false and the exit code is not looked at.
    CertificatoDiProva()
    {
        QProcess openssl;
        openssl.setStandardOutputFile(QProcess::nullDevice());
        openssl.setStandardErrorFile(QProcess::nullDevice());
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-keyout"), chiave, QStringLiteral("-out"), cert});
        richiedi(openssl.waitForFinished(30'000) && openssl.exitCode() == 0,
                 "openssl non ha fatto il certificato di prova");
    }
};

// --- the same guard on both servers -----------------------------------------------

struct Programma
{
    // Becomes the last part of the test's name, where googletest wants letters, digits and
    // underscores: hence vault_prova with no hyphen.
    const char* nome;
    const char* percorso;
    bool socket; // serves a WebSocket (the relay's devices)
};

// A case written once with TEST_P runs once for each entry here, so its expectations have to hold
// for both programs even where their routes differ.
const Programma programmi[] = {
    {"postino", SERRAPASSO_POSTINO, true},
    {"vault_prova", SERRAPASSO_VAULT_PROVA, false},
};

// Googletest builds a new fixture for each case and program, so no case sees the data folder of
// another. Cases start their own server through avvia, adding the options they are about.
class Guardia : public ::testing::TestWithParam<Programma>
{
public:
    QTemporaryDir dati;
    // Small limits that a case can reach quickly: a fifth connection from one address is one too
    // many, and deadlines of 1 run out within the few seconds the cases wait.
    QStringList limiti{QStringLiteral("--connessioni-per-indirizzo"),
                       QStringLiteral("4"),
                       QStringLiteral("--tempo-richiesta"),
                       QStringLiteral("1"),
                       QStringLiteral("--tempo-inattivo"),
                       QStringLiteral("1")};

    // Starts the program with its data folder, the common limits and then the case's own options.
    // The server belongs to the caller's pointer and goes with it at the end of the case.
    std::unique_ptr<ServerInAscolto> avvia(QStringList altri = {})
    {
        return std::make_unique<ServerInAscolto>(QString::fromUtf8(GetParam().percorso),
                                                 QStringList{QStringLiteral("--dati"), dati.path()} + limiti +
                                                     altri);
    }
};

// Sends raw bytes on a new connection for each case, then checks how the answer starts and that
// the server closed the connection, whether the client sent too much, something malformed or
// nothing at all.
TEST_P(Guardia, UnaConnessioneNonFaTrattenereNullaSenzaFine)
{
    // The fixture comes in as a parameter because a coroutine copies its parameters into its own
    // frame, while a lambda's captures stay in the closure object, which is a temporary here.
    attendi([](Guardia* t) -> QCoro::Task<> {
        const auto server = t->avvia();
        // Ends after a header line without the empty line that closes the headers, so that each
        // case can add its own headers or leave the request unfinished.
        const QByteArray post =
            "POST /v1/host/richieste HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
        const QByteArray get = "GET /v1/gruppo HTTP/1.1\r\nHost: x\r\n";
        // A complete request with a 204800 byte header, put right behind the near-miss upgrades. A
        // server that handed the connection over at the first request would let this second one
        // through unmeasured.
        const QByteArray lunga =
            "GET /v1/gruppo HTTP/1.1\r\nX-Tanto: " + QByteArray(200 << 10, 'a') + "\r\n\r\n";
        const QByteArray socket = "GET /v1/dispositivi/ws HTTP/1.1\r\nHost: x\r\n";
        struct Caso
        {
            const char* nome;
            QByteArray invia;
            QByteArray inizio; // how the answer starts; empty: none at all
        };
        // The first case announces 104857600 bytes and sends 5242880, so the 413 has to come from
        // the announced length. The 64 KiB header has no end, so the 431 cannot wait for one.
        // Blank bytes count too: 8 KiB of line feeds and 10 KiB of spaces make 18 KiB without a
        // request in them, and still get 431.
        const Caso casi[] = {
            {"100 MiB annunciati, 5 inviati",
             post + "Content-Length: 104857600\r\n\r\n" + QByteArray(5 << 20, ' '), "HTTP/1.1 413"},
            {"intestazione di 64 KiB", get + "X-Tanto: " + QByteArray(64 << 10, 'a'), "HTTP/1.1 431"},
            {"chunked", post + "Transfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 411"},
            {"nulla", {}, {}},
            {"intestazione mai finita", get + "Host:", {}},
            {"righe vuote, poi silenzio", "\r\n\r\n", {}},
            {"spazi e righe vuote a non finire", QByteArray(8 << 10, '\n') + QByteArray(10 << 10, ' '),
             "HTTP/1.1 431"},
            {"inattiva dopo la risposta", get + "\r\n", "HTTP/1.1 "},
            // Near-miss upgrades: Qt would answer them as plain requests, so they must not leave the guard.
            {"upgrade a due valori, poi 200 KB",
             get + "Connection: Upgrade\r\nUpgrade: websocket, h2c\r\n\r\n" + lunga, "HTTP/1.1 400"},
            {"upgrade rovesciato, poi 200 KB",
             get + "Connection: Upgrade\r\nUpgrade: h2c, websocket\r\n\r\n" + lunga, "HTTP/1.1 400"},
            {"xwebsocket, poi 200 KB", get + "Connection: Upgrade\r\nUpgrade: xwebsocket\r\n\r\n" + lunga,
             "HTTP/1.1 400"},
            {"due campi Upgrade",
             get + "Connection: Upgrade\r\nUpgrade: websocket\r\nUpgrade: h2c\r\n\r\n" + lunga,
             "HTTP/1.1 400"},
            {"Connection: upgrade senza Upgrade", get + "Connection: upgrade\r\n\r\n" + lunga,
             "HTTP/1.1 400"},
            {"quasi upgrade sul socket", socket + "Connection: Upgrade\r\nUpgrade: websocket, h2c\r\n\r\n",
             "HTTP/1.1 400"},
            {"upgrade con un corpo",
             socket + "Connection: Upgrade\r\nUpgrade: websocket\r\nContent-Length: 3\r\n\r\nabc" + lunga,
             "HTTP/1.1 400"},
            {"upgrade in POST",
             "POST /v1/dispositivi/ws HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n",
             "HTTP/1.1 400"},
            // Qt drops every header after a malformed line: the declared body would be read as the next
            // request.
            {"riga senza due punti, poi un corpo che è una richiesta",
             post + "Riga storta\r\nContent-Length: " + QByteArray::number(lunga.size()) + "\r\n\r\n" + lunga,
             "HTTP/1.1 400"},
            {"intestazione piegata", get + "X-A: a\r\n b\r\n\r\n", "HTTP/1.1 400"},
            {"due Content-Length", post + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", "HTTP/1.1 400"},
            {"Content-Length con segno", post + "Content-Length: +2\r\n\r\n{}", "HTTP/1.1 400"},
            {"riga di richiesta storta", "GET  /v1/gruppo HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
        };
        for (const Caso& c : casi) {
            // 3500 ms leave room for the request deadline or the idle deadline to run out, which
            // the silent, unfinished and idle cases depend on.
            const Grezzo g = co_await grezzo(server->url(), c.invia, 3500ms);
            EXPECT_TRUE(g.letto.startsWith(c.inizio)) << c.nome << ": " << g.letto.left(80).toStdString();
            // Any text starts with an empty prefix, so the check above proves nothing for the
            // cases that expect silence. This one requires that they received no byte at all.
            EXPECT_TRUE(!c.inizio.isEmpty() || g.letto.isEmpty())
                << c.nome << ": " << g.letto.left(80).toStdString();
            // Looks through all that was received, not just its start: a refusal followed by a 200
            // would mean that the request behind the refused one was served. The idle case, whose
            // request is a good one, is the exception.
            EXPECT_FALSE(g.letto.contains("HTTP/1.1 200") && c.inizio != "HTTP/1.1 ") << c.nome;
            EXPECT_TRUE(g.chiusa) << c.nome;
        }
        // Still answering after all of it, the counts of those connections given back.
        const Grezzo dopo =
            co_await grezzo(server->url(), "GET /v1/gruppo HTTP/1.1\r\nHost: x\r\n\r\n", 1000ms);
        EXPECT_TRUE(dopo.letto.startsWith("HTTP/1.1 ")) << dopo.letto.left(80).toStdString();
    }(this));
}

// With a limit of four, places are given back if a fifth connection in a row is treated like the
// first. The second half holds four open together to show that the limit is really in force.
TEST_P(Guardia, LeConnessioniChiuseRestituisconoIlPosto)
{
    attendi([](Guardia* t) -> QCoro::Task<> {
        CertificatoDiProva certificato;
        const auto server = t->avvia({QStringLiteral("--tls-cert"), certificato.cert,
                                      QStringLiteral("--tls-chiave"), certificato.chiave});
        // The same host and port under http, for connections that reach the TLS port without
        // starting a handshake.
        QUrl inChiaro = server->url();
        inChiaro.setScheme(QStringLiteral("http"));
        // Five TLS connections that never say hello, one after another, each past its deadline.
        for (int i = 0; i < 5; ++i) {
            // If closed connections kept their places, the first four would use them up and the
            // one with i = 4 would read a 429 instead of nothing, failing the empty check below.
            const Grezzo muta = co_await grezzo(inChiaro, {}, 3000ms);
            EXPECT_TRUE(muta.chiusa) << i;
            EXPECT_TRUE(muta.letto.isEmpty()) << i << ": " << muta.letto.left(80).toStdString();
        }
        // This one does complete the handshake and sends a request, so the silent connections have
        // not used up the places of a proper client either.
        const Grezzo dopo =
            co_await grezzo(server->url(), "GET /v1/gruppo HTTP/1.1\r\nHost: x\r\n\r\n", 3000ms);
        EXPECT_TRUE(dopo.letto.startsWith("HTTP/1.1 ")) << dopo.letto.left(80).toStdString();
        EXPECT_FALSE(dopo.letto.startsWith("HTTP/1.1 429"));

        // Four held open, then the fifth from the same address is told why.
        std::vector<std::unique_ptr<QSslSocket>> aperte;
        // Sockets are QObjects and cannot be copied, so the vector holds pointers. It also keeps
        // the connections open until clear() destroys them.
        for (int i = 0; i < 4; ++i) {
            aperte.push_back(std::make_unique<QSslSocket>());
            // The test certificate is self-signed, so verification would fail and drop the
            // connection before it could hold a place.
            aperte.back()->setPeerVerifyMode(QSslSocket::VerifyNone);
            aperte.back()->connectToHostEncrypted(server->url().host(),
                                                  static_cast<quint16>(server->url().port()));
        }
        // connectToHostEncrypted returns at once and the connections are made while the event loop
        // runs. 200 ms give them time for that and stay well below the deadline of 1 that would
        // close them.
        co_await QCoro::sleepFor(200ms);
        // The refusal is read in clear on a TLS port: the connection is counted and answered
        // before any handshake.
        const Grezzo oltre = co_await grezzo(inChiaro, {}, 2000ms);
        EXPECT_TRUE(oltre.letto.startsWith("HTTP/1.1 429")) << oltre.letto.left(80).toStdString();
        aperte.clear();
    }(this));
}

// The total is set to 2, below the 4 allowed to one address, so the server's own limit is reached
// first and the answer is 503 rather than 429.
TEST_P(Guardia, OltreIlTettoDelServer)
{
    attendi([](Guardia* t) -> QCoro::Task<> {
        const auto server = t->avvia({QStringLiteral("--connessioni"), QStringLiteral("2")});
        std::vector<std::unique_ptr<QTcpSocket>> aperte;
        for (int i = 0; i < 2; ++i) {
            aperte.push_back(std::make_unique<QTcpSocket>());
            aperte.back()->connectToHost(server->url().host(), static_cast<quint16>(server->url().port()));
        }
        co_await QCoro::sleepFor(200ms);
        // A refused connection is answered and closed at once, even while its client is still
        // sending: nothing of it is kept, and the answer still arrives.
        struct Caso
        {
            const char* nome;
            QByteArray invia;
        };
        // The second case announces 4194304 bytes and sends 1048576, so its client still owes 3
        // MiB when the refusal arrives. Waiting for the rest of the body would go past the 1000 ms
        // allowed here.
        const Caso casi[] = {
            {"una richiesta intera", "GET /v1/gruppo HTTP/1.1\r\nHost: x\r\n\r\n"},
            {"un corpo ancora in viaggio", "POST /v1/registro HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                           "application/json\r\nContent-Length: 4194304\r\n\r\n" +
                                               QByteArray(1 << 20, ' ')},
        };
        for (const Caso& c : casi) {
            const Grezzo oltre = co_await grezzo(server->url(), c.invia, 1000ms);
            EXPECT_TRUE(oltre.letto.startsWith("HTTP/1.1 503"))
                << c.nome << ": " << oltre.letto.left(80).toStdString();
            EXPECT_TRUE(oltre.chiusa) << c.nome;
        }
        aperte.clear();
        // The server learns of the closed sockets through its own event loop. Without this pause
        // the next connection could arrive while both places still counted as taken.
        co_await QCoro::sleepFor(300ms);
        const Grezzo dopo =
            co_await grezzo(server->url(), "GET /v1/gruppo HTTP/1.1\r\nHost: x\r\n\r\n", 1000ms);
        // The two programs answer this path differently, so the status is left open apart from the
        // 503 excluded below.
        EXPECT_TRUE(dopo.letto.startsWith("HTTP/1.1 ")) << "room again once they close";
        EXPECT_FALSE(dopo.letto.startsWith("HTTP/1.1 503"));
    }(this));
}

// A PROXY protocol v2 header as HAProxy's send-proxy-v2 writes it.
QByteArray intestazioneProxy(const QString& cliente, quint16 porta, bool locale = false)
{
    // The length is given because the signature has a zero byte at index 4, where a plain C string
    // would end after four of its 12 bytes.
    QByteArray h("\r\n\r\n\0\r\nQUIT\n", 12);
    // The high half of the byte is version 2. The low half is 1 for a connection made for a client
    // and 0 for LOCAL, one the balancer opens for itself.
    h.append(static_cast<char>(locale ? 0x20 : 0x21));
    // LOCAL names no client: family 0 and a length of 0 in two bytes complete a 16 byte header,
    // and the address and port arguments are not used.
    if (locale)
        return h + QByteArray("\x00\x00\x00", 3);
    const quint32 ip = QHostAddress(cliente).toIPv4Address();
    // Appends the lowest `quanti` bytes of the value, highest first, as network order wants. Port
    // 50000 is 0xC350, so byte(50000, 2) appends C3 and then 50.
    const auto byte = [&h](quint32 valore, int quanti) {
        for (int i = quanti - 1; i >= 0; --i)
            h.append(static_cast<char>((valore >> (8 * i)) & 0xff));
    };
    h.append('\x11');
    // The length of what follows: two addresses of 4 bytes and two ports of 2, making 12. With the
    // 16 bytes up to here the header is 28 long, and a field added below must be added to this
    // number.
    byte(12, 2);
    byte(ip, 4);
    byte(0x7f000001, 4);
    byte(porta, 2);
    byte(443, 2);
    return h;
}

TEST_P(Guardia, DietroUnBilanciatoreFidatoContaIClienti)
{
    attendi([](Guardia* t) -> QCoro::Task<> {
        CertificatoDiProva certificato;
        const auto server =
            t->avvia({QStringLiteral("--proxy-fidati"), QStringLiteral("10.9.0.0/16, 127.0.0.1")});
        const QByteArray get = "GET /v1/gruppo HTTP/1.1\r\nHost: x\r\n\r\n";
        // 28 bytes, of which left(14) keeps the signature, the version and the family but not the
        // length. Two of the cases below are built on that cut.
        const QByteArray anna = intestazioneProxy(QStringLiteral("203.0.113.7"), 50000);
        struct Caso
        {
            const char* nome;
            QByteArray invia;
            bool risposta; // an HTTP answer, else closed with nothing said
        };
        // The malformed header has 0x31, version 3, in its 13th byte. The one that is too long
        // declares 0xffff, 65535 bytes of addresses, and sends none. Each case that expects no
        // answer must end with the connection closed, including the one that simply stops halfway.
        const Caso casi[] = {
            {"un cliente nominato", anna + get, true},
            {"il controllo del bilanciatore (LOCAL)", intestazioneProxy({}, 0, true) + get, true},
            {"senza intestazione", get, false},
            {"intestazione a metà, poi silenzio", anna.left(14), false},
            {"intestazione storta", QByteArray("\r\n\r\n\0\r\nQUIT\n\x31\x11\x00\x0c", 16) + get, false},
            {"intestazione troppo lunga", anna.left(14) + QByteArray("\xff\xff", 2), false},
        };
        for (const Caso& c : casi) {
            const Grezzo g = co_await grezzo(server->url(), c.invia, 2500ms);
            // Compares two booleans, so it fails both when a good header gets no answer and when a
            // bad or absent one gets some.
            EXPECT_EQ(g.letto.startsWith("HTTP/1.1 "), c.risposta)
                << c.nome << ": " << g.letto.left(80).toStdString();
            // Past the guard: what the server makes of the request (vault-prova has no /v1/gruppo).
            EXPECT_FALSE(g.letto.startsWith("HTTP/1.1 400") || g.letto.startsWith("HTTP/1.1 429"))
                << c.nome << ": " << g.letto.left(80).toStdString();
            // An answered connection may still be open when the wait ends, as HTTP/1.1 keeps it
            // alive, so closing is required just where no answer is due.
            EXPECT_TRUE(g.chiusa || c.risposta) << c.nome;
        }

        // Four of Anna's connections held through the balancer: her fifth is refused,
        // Carlo's, through the same balancer, is not.
        std::vector<std::unique_ptr<QTcpSocket>> aperte;
        // Each connection sends a header and no request, with ports from 50001 to 50004. Different
        // ports under one address show that the address alone is counted.
        for (int i = 0; i < 4; ++i) {
            aperte.push_back(std::make_unique<QTcpSocket>());
            aperte.back()->connectToHost(server->url().host(), static_cast<quint16>(server->url().port()));
            aperte.back()->write(
                intestazioneProxy(QStringLiteral("203.0.113.7"), static_cast<quint16>(50001 + i)));
        }
        co_await QCoro::sleepFor(200ms);
        // Anna's header carries yet another port, 50000, and she is refused all the same for the
        // four places her address holds.
        const Grezzo quinta = co_await grezzo(server->url(), anna + get, 700ms);
        EXPECT_TRUE(quinta.letto.startsWith("HTTP/1.1 429")) << quinta.letto.left(80).toStdString();
        // Carlo's connection also comes from 127.0.0.1. If the balancer's own address were
        // counted, he would be refused together with Anna.
        const Grezzo carlo = co_await grezzo(
            server->url(), intestazioneProxy(QStringLiteral("198.51.100.3"), 40000) + get, 700ms);
        EXPECT_TRUE(carlo.letto.startsWith("HTTP/1.1 ")) << carlo.letto.left(80).toStdString();
        EXPECT_FALSE(carlo.letto.startsWith("HTTP/1.1 429"));
        aperte.clear();
    }(this));
}

// The balancer writes its header in clear before the client's first TLS byte. A server that
// started the handshake at once would take the header for a broken hello, and no HTTP answer would
// come back.
TEST_P(Guardia, IlBilanciatoreVieneLettoPrimaDelTls)
{
    attendi([](Guardia* t) -> QCoro::Task<> {
        CertificatoDiProva certificato;
        const auto server = t->avvia({QStringLiteral("--proxy-fidati"), QStringLiteral("127.0.0.0/8"),
                                      QStringLiteral("--tls-cert"), certificato.cert,
                                      QStringLiteral("--tls-chiave"), certificato.chiave});
        // The header is passed apart from the request, since it has to go ahead of the handshake
        // while the GET travels inside TLS.
        const Grezzo g = co_await grezzo(server->url(), "GET /v1/gruppo HTTP/1.1\r\nHost: x\r\n\r\n", 2500ms,
                                         0ms, intestazioneProxy(QStringLiteral("203.0.113.7"), 50000));
        EXPECT_TRUE(g.letto.startsWith("HTTP/1.1 ")) << g.letto.left(80).toStdString();
        EXPECT_FALSE(g.letto.startsWith("HTTP/1.1 400")) << g.letto.left(80).toStdString();
    }(this));
}

// A header from anyone but a trusted balancer is not read as one: it names nobody.
TEST_P(Guardia, LIntestazioneDiUnoSconosciutoNonConta)
{
    attendi([](Guardia* t) -> QCoro::Task<> {
        // The test connects from loopback, which is not on this list, so the header is read as
        // part of an HTTP request. Its first four bytes pass as empty lines, and the zero byte
        // after them makes a malformed request line: hence the 400.
        const auto server = t->avvia({QStringLiteral("--proxy-fidati"), QStringLiteral("10.9.9.9")});
        const Grezzo g = co_await grezzo(server->url(),
                                         intestazioneProxy(QStringLiteral("203.0.113.7"), 50000) +
                                             "GET /v1/gruppo HTTP/1.1\r\nHost: x\r\n\r\n",
                                         2500ms);
        EXPECT_TRUE(g.letto.startsWith("HTTP/1.1 400")) << g.letto.left(80).toStdString();
        EXPECT_TRUE(g.chiusa);
    }(this));
}

TEST(ProxyFidati, IndirizziEReti)
{
    // The spaces are uneven on purpose, one before the first entry and none before the last: the
    // list has to read the same either way.
    const QList<ReteFidata> reti = leggiRetiFidate(QStringLiteral(" 10.0.0.5, 10.1.0.0/16,fd00::/8"));
    struct Caso
    {
        const char* indirizzo;
        bool fidato;
    };
    const Caso casi[] = {
        {"10.0.0.5", true},   {"10.0.0.6", false},
        {"10.1.200.3", true}, {"::ffff:10.1.2.3", true}, // IPv4 on a dual-stack socket
        {"fd12::1", true},    {"fe80::1", false},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(inReti(QHostAddress(QString::fromUtf8(c.indirizzo)), reti), c.fidato) << c.indirizzo;
    // An empty option means that nobody is trusted and is no error. A malformed entry throws, so a
    // mistyped list cannot pass for a shorter one.
    EXPECT_TRUE(leggiRetiFidate(QString()).isEmpty());
    for (const char* storto : {"10.0.0", "10.0.0.0/33", "nome.interno"})
        EXPECT_THROW(leggiRetiFidate(QString::fromUtf8(storto)), std::runtime_error) << storto;
}

// The name function replaces the default index, giving names such as
// Server/Guardia.OltreIlTettoDelServer/postino, which can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Server, Guardia, ::testing::ValuesIn(programmi),
                         [](const auto& caso) { return std::string(caso.param.nome); });

// --- the relay's own phases: its socket, its downloads --------------------------------

class GuardiaDelPostino : public ::testing::Test
{
public:
    // Must stay above postino: its path is among the arguments the relay starts with, and members
    // are destroyed in reverse order, so the folder outlives the relay.
    QTemporaryDir rilasci;
    PostinoDiProva postino{{QStringLiteral("--connessioni-per-indirizzo"), QStringLiteral("4"),
                            QStringLiteral("--tempo-richiesta"), QStringLiteral("1"),
                            QStringLiteral("--tempo-inattivo"), QStringLiteral("1"),
                            QStringLiteral("--rilasci"), rilasci.path()}};
};

// Six sessions one after another against a limit of four: if a finished WebSocket kept its place,
// the fifth would get no challenge.
TEST_F(GuardiaDelPostino, OgniSessioneDelSocketRestituisceIlPosto)
{
    attendi([](GuardiaDelPostino* t) -> QCoro::Task<> {
        for (int i = 0; i < 6; ++i) {
            QWebSocket ws;
            QList<QString> arrivati;
            QObject::connect(&ws, &QWebSocket::textMessageReceived, &ws,
                             [&](const QString& m) { arrivati.append(m); });
            ws.open(QUrl(t->postino.indirizzoWs()));
            // Up to 200 waits of 10 ms, so two seconds at most. The loop ends at the first
            // message, and a session that gets none fails the count below instead of hanging.
            for (int attese = 0; attese < 200 && arrivati.isEmpty(); ++attese)
                co_await QCoro::sleepFor(10ms);
            EXPECT_EQ(arrivati.size(), 1) << "la sfida, sessione " << i;
            ws.close();
            // close() only starts the closing handshake. The next session waits for its end, so
            // that the sessions follow one another and do not overlap.
            for (int attese = 0; attese < 200 && ws.state() != QAbstractSocket::UnconnectedState; ++attese)
                co_await QCoro::sleepFor(10ms);
        }
        const Grezzo dopo = co_await grezzo(QUrl(t->postino.indirizzo()),
                                            "GET /v1/gruppo HTTP/1.1\r\nHost: x\r\n\r\n", 1000ms);
        EXPECT_TRUE(dopo.letto.startsWith("HTTP/1.1 200")) << dopo.letto.left(80).toStdString();
    }(this));
}

// Past the handshake a device's socket lives by the desk's deadlines (the login's
// 30 s, then its pings), not by the HTTP request's.
TEST_F(GuardiaDelPostino, IlSocketDiUnDispositivoVivePiùDellaRichiesta)
{
    attendi([](GuardiaDelPostino* t) -> QCoro::Task<> {
        QWebSocket ws;
        int arrivati = 0;
        QObject::connect(&ws, &QWebSocket::textMessageReceived, &ws, [&](const QString&) { ++arrivati; });
        ws.open(QUrl(t->postino.indirizzoWs()));
        // Three seconds are well past both deadlines of 1, so a socket still under the HTTP rules
        // would be gone by now.
        co_await QCoro::sleepFor(3000ms);
        EXPECT_EQ(ws.state(), QAbstractSocket::ConnectedState) << "cut at --tempo-richiesta";
        EXPECT_EQ(arrivati, 1) << "la sfida";
    }(this));
}

// Behind a balancer two connections can carry one client address and port: the
// connection a device's desk takes is the one its request deadline stops for.
TEST(GuardiaDietroIlBilanciatore, TieneIlSocketDelDispositivoNonUnAltroDelloStessoPeer)
{
    // Starts its own relay because the fixture's has no trusted balancer, and without one the
    // PROXY headers used here would be refused.
    attendi([]() -> QCoro::Task<> {
        PostinoDiProva postino{{QStringLiteral("--proxy-fidati"), QStringLiteral("127.0.0.1"),
                                QStringLiteral("--tempo-richiesta"), QStringLiteral("1"),
                                QStringLiteral("--tempo-inattivo"), QStringLiteral("1")}};
        const QUrl base(postino.indirizzo());
        const QByteArray stessoPeer = intestazioneProxy(QStringLiteral("203.0.113.7"), 50000);
        const QByteArray get = "GET /v1/gruppo HTTP/1.1\r\nHost: x\r\n\r\n";
        // Named before any co_await: GCC 12 breaks on literals inside one.
        const QByteArray risposta = "HTTP/1.1 200", sfida = "\"sfida\"", pong("\x8a\x00", 2);
        // The socket is taken by reference and must outlive the wait, which it does as callers
        // await at once. Running out of the 5 seconds is not reported here: the read that follows
        // fails instead.
        const auto apri = [](QTcpSocket& s, QUrl a) -> QCoro::Task<> {
            s.connectToHost(a.host(), static_cast<quint16>(a.port()));
            for (int i = 0; i < 500 && s.state() != QAbstractSocket::ConnectedState; ++i)
                co_await QCoro::sleepFor(10ms);
        };
        // What arrives from `da` on, until it holds `atteso` or the socket closes.
        const auto leggiFinché = [](QTcpSocket& s, QByteArray& letti, qsizetype da,
                                    QByteArray atteso) -> QCoro::Task<bool> {
            // `letti` grows from call to call, and `da` skips what an earlier call has already
            // matched. The text is looked for before the state is checked, so an answer that
            // arrives together with the close still counts.
            const auto fine = std::chrono::steady_clock::now() + 5s;
            while (std::chrono::steady_clock::now() < fine) {
                letti += s.readAll();
                if (letti.indexOf(atteso, da) >= 0)
                    co_return true;
                if (s.state() != QAbstractSocket::ConnectedState)
                    co_return false;
                co_await QCoro::sleepFor(10ms);
            }
            co_return false;
        };

        // The device's connection is taken first, then another the balancer names the same.
        QTcpSocket dispositivo, altra;
        QByteArray daDispositivo, daAltra;
        co_await apri(dispositivo, base);
        dispositivo.write(stessoPeer + get);
        // Waiting for the answer makes sure that the relay has taken this connection before the
        // other one opens, which fixes their order.
        richiedi(co_await leggiFinché(dispositivo, daDispositivo, 0, risposta), "dispositivo senza risposta");
        co_await apri(altra, base);
        altra.write(stessoPeer + get);
        richiedi(co_await leggiFinché(altra, daAltra, 0, risposta), "altra senza risposta");

        // The device upgrades its kept-alive connection; the desk takes it.
        const qsizetype primaDell101 = daDispositivo.size();
        // Sent without a second PROXY header, which belongs at the start of a connection and not
        // of each request. The challenge can be found as plain text because a server's WebSocket
        // frames are not masked.
        dispositivo.write("GET /v1/dispositivi/ws HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\n"
                          "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        richiedi(co_await leggiFinché(dispositivo, daDispositivo, primaDell101, sfida), "nessuna sfida");

        // The other goes at its idle deadline like any connection.
        for (int i = 0; i < 500 && altra.state() == QAbstractSocket::ConnectedState; ++i)
            co_await QCoro::sleepFor(10ms);
        EXPECT_NE(altra.state(), QAbstractSocket::ConnectedState) << "held in the device's place";
        // A balancer's connection that never names anyone goes at the request deadline,
        // which started after the device's own.
        QTcpSocket muta;
        co_await apri(muta, base);
        for (int i = 0; i < 500 && muta.state() != QAbstractSocket::UnconnectedState; ++i)
            co_await QCoro::sleepFor(10ms);
        EXPECT_EQ(muta.state(), QAbstractSocket::UnconnectedState);
        // The device's socket is still there: it answers a ping (masked, as clients send).
        const qsizetype primaDelPing = daDispositivo.size();
        // 0x89 is a final ping frame, 0x80 says masked with an empty payload, and the four mask
        // bytes complete the 6. The pong expected back is 0x8a 0x00, empty and unmasked, looked
        // for only in what arrives from here on.
        dispositivo.write(QByteArray("\x89\x80\x01\x02\x03\x04", 6));
        EXPECT_TRUE(co_await leggiFinché(dispositivo, daDispositivo, primaDelPing, pong))
            << "cut at --tempo-richiesta";
    }());
}

// 67108864 bytes, meant to be far more than the buffers between relay and client can take, so that
// sending stalls while the client is not reading.
constexpr qint64 grande = 64 << 20;

TEST_F(GuardiaDelPostino, UnoScaricamentoNonLettoVaViaAlTempoInattivo)
{
    attendi([](GuardiaDelPostino* t) -> QCoro::Task<> {
        QFile f(QDir(t->rilasci.path()).filePath(QStringLiteral("grande.bin")));
        // resize sets the length without writing 64 MiB of content, which does not matter here.
        richiedi(f.open(QIODevice::WriteOnly) && f.resize(grande), "file grande non creato");
        f.close();
        // The answer is left unread for 3000 ms, well past the idle deadline of 1, and what did
        // arrive is then read within the 6000 ms.
        const Grezzo g =
            co_await grezzo(QUrl(t->postino.indirizzo()),
                            "GET /scarica/grande.bin HTTP/1.1\r\nHost: x\r\n\r\n", 6000ms, 3000ms);
        EXPECT_TRUE(g.letto.startsWith("HTTP/1.1 200")) << g.letto.left(80).toStdString();
        EXPECT_TRUE(g.chiusa);
        // The 200 was sent before the stall, so the cut shows only in the count: a whole answer
        // would bring at least 67108864 bytes of body.
        EXPECT_LT(g.ricevuti, grande) << "cut off, not served whole";
    }(this));
}

// --- the relay's files ------------------------------------------------------------------

TEST(CartellaDelPostino, SoloPerChiLaUsa)
{
    QTemporaryDir base;
    // The qualifier is needed: inside its own initialiser `chiave` already means this variable,
    // which hides the function.
    const QString chiave = prova::chiave(1).pub();
    // Runs the relay once as a command and returns its exit code, leaving its error output in
    // `errori`. After the lone -- nothing is taken for an option, even a key that begins with a
    // dash.
    const auto fissa = [&](const QString& cartella, QString* errori) {
        QProcess p;
        p.start(QStringLiteral(SERRAPASSO_POSTINO), {QStringLiteral("--dati"), cartella, QStringLiteral("--"),
                                                     QStringLiteral("fissa-genesi"), chiave});
        richiedi(p.waitForFinished(10'000), "postino fissa-genesi non finisce");
        *errori = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    // Owner, group and others; not the "user" bits, which say what this process may do.
    constexpr int diritti = 0x7077;
    QString errori;
    // Neither of the two levels exists yet, so the relay makes the folder itself and answers for
    // its permissions: 700 for the folder and 600 for the database.
    const QString nuova = base.filePath(QStringLiteral("nuova/dati"));
    EXPECT_EQ(fissa(nuova, &errori), 0) << errori.toStdString();
    EXPECT_EQ(QFileInfo(nuova).permissions() & diritti,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(QFileInfo(nuova + QStringLiteral("/postino.sqlite")).permissions() & diritti,
              QFile::ReadOwner | QFile::WriteOwner);

    const QString aperta = base.filePath(QStringLiteral("aperta"));
    QDir().mkpath(aperta);
    // Sets 755 explicitly, since what mkpath leaves depends on the umask of whoever runs the
    // tests.
    QFile::setPermissions(aperta, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    EXPECT_EQ(fissa(aperta, &errori), 1);
    EXPECT_TRUE(errori.contains(QStringLiteral("chmod 700"))) << errori.toStdString();
    // The refusal has to come before the database is opened, or the file would be created in a
    // folder that others can read.
    EXPECT_FALSE(QFile::exists(aperta + QStringLiteral("/postino.sqlite"))) << "nothing written there";
}

// --- the framing reader on its own ------------------------------------------------------

TEST(LettoreRichieste, DoveFinisceUnaRichiestaECosaCede)
{
    using Fase = LettoreRichieste::Fase;
    // The path is the one given to the readers below as the place for upgrades, so the cases built
    // on this text differ in their headers alone.
    const QByteArray ws = "GET /ws HTTP/1.1\r\nHost: x\r\n";
    struct Caso
    {
        const char* nome;
        QByteArray byte;
        Fase fase;
        qint64 complete;
        int stato = 0; // of the refusal
    };
    // `complete` counts requests read to their end. The pipelined case holds a POST with its 2
    // byte body, a GET and the first letters of a third: two complete, and back among the headers.
    // With 2 of 5 body bytes the count stays 0. An upgrade counts as 1 when it is handed over, a
    // refused request does not count, and 1001 is one byte over the limit of 1000.
    const Caso casi[] = {
        {"righe vuote prima", "\r\n\r\n\n GET / HTTP/1.1\r\n\r\n", Fase::tra, 1},
        {"solo righe vuote", "\r\n\r\n", Fase::intestazione, 0},
        {"fine riga LF", "GET / HTTP/1.1\nA: b\n\n", Fase::tra, 1},
        {"LF, poi CRLF vuoto", "GET / HTTP/1.1\nA: b\n\r\n", Fase::tra, 1},
        {"in fila, con corpo", "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}GET / HTTP/1.1\r\n\r\nGET",
         Fase::intestazione, 2},
        {"corpo a metà", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n{}", Fase::corpo, 0},
        {"upgrade esatto", ws + "Connection: keep-alive, Upgrade\r\nUpgrade: WebSocket\r\n\r\nframe",
         Fase::ceduta, 1},
        {"upgrade altrove", "GET /altro HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n",
         Fase::rifiutata, 0, 400},
        {"upgrade con la query", "GET /ws?x=1 HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n",
         Fase::ceduta, 1},
        {"Connection: upgrades", ws + "Connection: upgrades\r\nUpgrade: websocket\r\n\r\n", Fase::rifiutata,
         0, 400},
        {"Upgrade senza Connection", ws + "Upgrade: websocket\r\n\r\n", Fase::rifiutata, 0, 400},
        {"carattere di controllo", "GET / HTTP/1.1\r\nA: b\x01\r\n\r\n", Fase::rifiutata, 0, 400},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", Fase::rifiutata, 0, 400},
        {"corpo oltre il tetto", "POST / HTTP/1.1\r\nContent-Length: 1001\r\n\r\n", Fase::rifiutata, 0, 413},
    };
    for (const Caso& c : casi) {
        LettoreRichieste lettore({16 * 1024, 1000, QStringLiteral("/ws")});
        // Byte by byte and all at once read the same.
        LettoreRichieste aBocconi({16 * 1024, 1000, QStringLiteral("/ws")});
        lettore.leggi(c.byte);
        // A connection can deliver a request cut at any point. The view covers a loop variable
        // that is gone after this round, so the reader has to keep what it needs. Bytes that
        // follow a refusal or a handover are fed in too and must not change the outcome.
        for (const char b : c.byte)
            aBocconi.leggi(QByteArrayView(&b, 1));
        for (const LettoreRichieste* l : {&lettore, &aBocconi}) {
            EXPECT_EQ(l->fase(), c.fase) << c.nome;
            EXPECT_EQ(l->complete(), c.complete) << c.nome;
            // Without a refusal there is no status to read, and 0 stands for that, as in the cases
            // that leave `stato` at its default.
            EXPECT_EQ(l->rifiuto() ? l->rifiuto()->stato : 0, c.stato) << c.nome;
        }
    }
}

} // namespace
