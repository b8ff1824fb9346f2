// The relay's address as people type it, and what the relay says of its group.

#include "app_stato/info_gruppo.h"
#include "core/proto/errore_protocollo.h"
#include "postino/clienti_di_prova.h"
#include "postino/postino_di_prova.h"
#include "supporto/attendi.h"
#include "supporto/registro_di_prova.h"
#include "supporto/rifiuto.h"
#include "supporto/stampa.h"

#include <gtest/gtest.h>
#include <memory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <vector>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// These tests pin how a typed relay address is cleaned, how the relay's JSON answer becomes an
// InfoGruppo, and how leggiGruppo combines both over the network. The address and JSON cases run
// as plain calls, and rifiuto gives the refusal sentence to compare. The leggiGruppo cases are
// coroutines driven by attendi, against a test relay or a bare QTcpServer opened on loopback.
// Failures there are caught as ErroreProtocollo and checked by the sentence a person would read.
TEST(NormalizzaPostino, ComeLoScrivonoLePersone)
{
    struct Caso
    {
        QString scritto;
        QString atteso; // or the error's sentence
        bool errore;
    };
    const Caso casi[] = {
        {QStringLiteral("postino.example:8443"), QStringLiteral("https://postino.example:8443"), false},
        {QStringLiteral("  http://127.0.0.1:8470///  "), QStringLiteral("http://127.0.0.1:8470"), false},
        {QStringLiteral("wss://relè.example/base/"), QStringLiteral("wss://relè.example/base"), false},
        {QStringLiteral("   "), QStringLiteral("scrivi l'indirizzo del postino"), true},
        {QStringLiteral(" http:// "), QStringLiteral("indirizzo non valido:  http:// "), true},
    };
    for (const Caso& c : casi) {
        if (c.errore)
            EXPECT_EQ(rifiuto([&] { normalizzaPostino(c.scritto); }), c.atteso) << c.scritto.toStdString();
        else
            EXPECT_EQ(normalizzaPostino(c.scritto), c.atteso);
    }
}

TEST(LeggiGruppo, PrimaEDopoLaGenesi)
{
    // Checks inside these coroutines use EXPECT_, because the ASSERT_ macros expand to a plain
    // return, which a coroutine body cannot contain.
    attendi([]() -> QCoro::Task<> {
        PostinoDiProva postino({QStringLiteral("--vault"), QStringLiteral("https://vault.example")});
        QNetworkAccessManager rete;
        const Protocollo protocollo;
        const Firmatario primo = chiave(1);

        // The added slash shows that leggiGruppo normalises its argument: info.postino comes back
        // without it.
        InfoGruppo info = co_await leggiGruppo(&rete, postino.indirizzo() + QStringLiteral("/"));
        EXPECT_EQ(info.postino, postino.indirizzo());
        EXPECT_FALSE(info.creato);
        // A reported version with creato false means a relay still without its group, so only
        // creation is offered; the 404 case below differs by having no version.
        EXPECT_TRUE(info.versione.has_value());
        EXPECT_TRUE(info.daCreare());
        EXPECT_FALSE(info.siEntra());
        EXPECT_EQ(info.vault, std::optional(QStringLiteral("https://vault.example")));

        // Fixing the genesis key creates no group yet: it only makes the relay name the awaited
        // key, from which the expected pairing code is computed.
        EXPECT_EQ(postino.fissaGenesi(primo.pub()), 0);
        info = co_await leggiGruppo(&rete, postino.indirizzo());
        EXPECT_EQ(info.genesi, std::optional(primo.pub())) << "the set-up screen names the device awaited";
        EXPECT_EQ(info.codice, std::optional(protocollo.codiceAbbinamento(primo.pub())));

        Http http(postino.indirizzo());
        const Registro registro(protocollo, protocollo.adesso());
        // The genesis is made with primo, the same key fixed above; once the relay accepts it, the
        // two offers swap and only joining remains.
        const Json genesi = registro.genesi(primo);
        EXPECT_EQ((co_await http.post(QStringLiteral("/v1/registro"), genesi)).stato, 200);
        info = co_await leggiGruppo(&rete, postino.indirizzo());
        EXPECT_TRUE(info.creato);
        EXPECT_TRUE(info.siEntra());
        EXPECT_FALSE(info.daCreare());
        EXPECT_EQ(info.nome, std::optional(QStringLiteral("Bottega")));

        // A server that answers 404 knows no group and reports no version: both offered.
        const QString altrove = postino.indirizzo() + QStringLiteral("/altrove");
        // The 404 yields an InfoGruppo rather than an exception, unlike the connections that fail
        // in the later tests.
        info = co_await leggiGruppo(&rete, altrove);
        EXPECT_FALSE(info.versione.has_value());
        EXPECT_TRUE(info.siEntra());
        EXPECT_TRUE(info.daCreare());
    }());
}

TEST(InfoGruppoDaJson, UnTestoCheNonÈTestoÈUnErrore)
{
    // A text field of the wrong type is refused by name, whereas the wrongly typed creato below is
    // simply read as false.
    EXPECT_EQ(rifiuto([] {
                  InfoGruppo::daJson(QStringLiteral("https://p"), Json{{"nome", 3}});
              }),
              QStringLiteral("risposta del postino non valida: «nome» non è un testo"));
    EXPECT_FALSE(InfoGruppo::daJson(QStringLiteral("https://p"), Json{{"creato", "true"}}).creato)
        << "only the JSON value true counts";
}

// The vault a relay names receives the master password's hash: https, or this machine.
TEST(InfoGruppoDaJson, IlVaultDelPostinoSoloInHttps)
{
    struct Caso
    {
        const char* vault;
        bool accettato;
    };
    const Caso casi[] = {
        {"https://vault.esempio.it", true}, {"http://127.0.0.1:8080", true},
        {"http://localhost:8080", true},    {"http://[::1]:8080", true},
        {"http://vault.esempio.it", false}, {"http://10.0.0.5", false},
        {"ftp://vault.esempio.it", false},  {"vault.esempio.it", false},
    };
    for (const Caso& c : casi) {
        const Json risposta{{"vault", c.vault}};
        if (c.accettato) {
            // An accepted vault comes back unchanged, port included.
            EXPECT_EQ(InfoGruppo::daJson(QStringLiteral("https://p"), risposta).vault,
                      QString::fromUtf8(c.vault));
            continue;
        }
        EXPECT_TRUE(rifiuto([&] {
                        InfoGruppo::daJson(QStringLiteral("https://p"), risposta);
                    }).contains(QLatin1String("https")))
            << c.vault;
    }
}

// A relay that answers one byte at a time, never finishing: the deadline is
// for the whole answer, not for each silence.
TEST(LeggiGruppo, UnaRispostaCheNonFinisceHaUnTermine)
{
    attendi([]() -> QCoro::Task<> {
        QTcpServer lento;
        // Port 0 lets the system pick a free port, read back below through serverPort().
        lento.listen(QHostAddress::LocalHost, 0);
        // Owns the drip timers beyond the connection handler; declared after lento, it is
        // destroyed before the server and its sockets.
        std::vector<std::unique_ptr<QTimer>> gocce;
        QObject::connect(&lento, &QTcpServer::newConnection, &lento, [&] {
            QTcpSocket* s = lento.nextPendingConnection();
            // The promised length keeps the answer open: 100000 bytes at one every 50 ms would
            // take 5000 seconds.
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
            auto goccia = std::make_unique<QTimer>();
            // The socket is the connection's context, so the lambda is disconnected when the
            // socket is destroyed and cannot write through a dangling pointer.
            QObject::connect(goccia.get(), &QTimer::timeout, s, [s] { s->write(" "); });
            goccia->start(50);
            gocce.push_back(std::move(goccia));
        });
        QNetworkAccessManager rete;
        QString errore;
        const QString indirizzo = QStringLiteral("http://127.0.0.1:") + QString::number(lento.serverPort());
        try {
            // In 400 ms about eight bytes arrive, each resetting a timer that measured silence;
            // only a limit on the whole answer can end this wait.
            co_await leggiGruppo(&rete, indirizzo, std::chrono::milliseconds(400));
        } catch (const ErroreProtocollo& e) {
            errore = e.messaggio();
        }
        // If nothing is thrown, errore stays empty and this check fails.
        EXPECT_TRUE(errore.startsWith(QStringLiteral("postino non raggiungibile"))) << errore.toStdString();
    }());
}

// No HTTP answer at all: the person reads why in Italian, never Qt's
// English errorString().
TEST(LeggiGruppo, SenzaRispostaUnaFraseDellApplicazione)
{
    struct Caso
    {
        const char* nome;
        bool chiude; // listens, then drops each connection at once
        const char* attesa;
    };
    // Both failures share the opening words but need different endings, so each connection error
    // must be told apart.
    const Caso casi[] = {
        {"nessuno ascolta", false, "postino non raggiungibile: connessione rifiutata"},
        {"chiude subito", true, "postino non raggiungibile: il server ha chiuso la connessione"},
    };
    for (const Caso& caso : casi) {
        // The lambda's captures live in the closure, not in the coroutine; this temporary closure
        // lasts until the full expression ends, after attendi returns.
        attendi([&caso]() -> QCoro::Task<> {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost, 0);
            // Read before close(), since serverPort() returns 0 once the server stops listening.
            // Opening and then closing the port gives an address where nobody listens.
            const quint16 porta = server.serverPort();
            if (caso.chiude)
                QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
                    QTcpSocket* s = server.nextPendingConnection();
                    s->readAll();
                    // Nothing is written before closing, so the client gets a connection but no
                    // HTTP status.
                    s->close();
                });
            else
                server.close();
            QNetworkAccessManager rete;
            QString errore;
            try {
                co_await leggiGruppo(&rete, QStringLiteral("http://127.0.0.1:") + QString::number(porta));
            } catch (const ErroreProtocollo& e) {
                errore = e.messaggio();
            }
            EXPECT_EQ(errore, QString::fromUtf8(caso.attesa)) << caso.nome;
        }());
    }
}

} // namespace
