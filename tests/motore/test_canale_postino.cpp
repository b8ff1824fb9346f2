// How the engine reads its relay's answers, its signed calls to a real
// postino, and the connection loop's timing (back-off, ping, vault refresh)
// on a manual clock against a relay of the test's own.

#include "core/comune/pausa.h"
#include "core/motore/canale_postino.h"
#include "core/motore/motore.h"
#include "core/proto/errore_protocollo.h"
#include "core/vault/errore_vault.h"
#include "postino/postino_di_prova.h"
#include "servizi/server_http.h"
#include "supporto/accesso_motore.h"
#include "supporto/archivio_in_memoria.h"
#include "supporto/attendi.h"
#include "supporto/registro_di_prova.h"
#include "supporto/rifiuto.h"
#include "supporto/stampa.h"
#include "supporto/sveglie_manuali.h"

#include <gtest/gtest.h>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QHttpServerRequest>
#include <QWebSocket>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

TEST(DecodificaRisposta, CodificaStatoEForma)
{
    const QByteArray eAccentata = QStringLiteral("è").toUtf8();
    EXPECT_EQ(CanalePostino::decodifica(200, "application/json", "{\"a\":\"" + eAccentata + "\"}")["a"],
              u8(QStringLiteral("è")));
    // Another type without a character set is ISO-8859-1: the UTF-8 bytes come out as two characters.
    EXPECT_EQ(CanalePostino::decodifica(200, "text/plain", "{\"a\":\"" + eAccentata + "\"}")["a"],
              u8(QStringLiteral("Ã¨")));
    EXPECT_EQ(CanalePostino::decodifica(200, "application/json; charset=ISO-8859-1", "{\"a\":\"\xe8\"}")["a"],
              u8(QStringLiteral("è")));
    EXPECT_EQ(CanalePostino::decodifica(200, "text/plain", ""), Json::object()) << "an empty body is {}";

    struct Caso
    {
        int stato;
        QByteArray tipo;
        QByteArray corpo;
        QString errore;
    };
    const Caso casi[] = {
        {409, "application/json", "{\"errore\":\"un altro dispositivo ha già risposto\"}",
         QStringLiteral("postino 409: un altro dispositivo ha già risposto")},
        {404, "application/json", "{\"x\":1}", QStringLiteral("postino 404: {\"x\":1}")},
        {502, "text/html", "<html>", QStringLiteral("risposta del postino non JSON (stato 502): <html>")},
        {200, "application/json", "[1]", QStringLiteral("risposta del postino non JSON (stato 200): [1]")},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(rifiuto([&] { CanalePostino::decodifica(c.stato, c.tipo, c.corpo); }), c.errore);
}

TEST(IndirizzoSocket, DaHttpAWs)
{
    const Firmatario d = chiave(1);
    EXPECT_EQ(
        CanalePostino(QStringLiteral("https://postino.example:8443"), Protocollo(), &d).indirizzoSocket(),
        QStringLiteral("wss://postino.example:8443/v1/dispositivi/ws"));
    EXPECT_EQ(CanalePostino(QStringLiteral("http://127.0.0.1:8470"), Protocollo(), &d).indirizzoSocket(),
              QStringLiteral("ws://127.0.0.1:8470/v1/dispositivi/ws"));
}

TEST(CanaleVersoIlPostino, FirmaLeLettureELeggeIRifiuti)
{
    attendi([]() -> QCoro::Task<> {
        PostinoDiProva postino;
        const Protocollo protocollo;
        const Firmatario dispositivo = chiave(1);
        CanalePostino canale(postino.indirizzo(), protocollo, &dispositivo);
        EXPECT_EQ(postino.fissaGenesi(dispositivo.pub()), 0);
        const Registro registro(protocollo, protocollo.adesso());
        co_await canale.post(QStringLiteral("/v1/registro"), registro.genesi(dispositivo));

        const Json pagina = co_await canale.get(QStringLiteral("/v1/registro?da=0"));
        EXPECT_EQ(pagina["voci"].size(), 1u);

        QString errore;
        try {
            co_await canale.get(QStringLiteral("/v1/registro?da=0"), false);
        } catch (const ErroreProtocollo& e) {
            errore = e.messaggio();
        }
        EXPECT_EQ(errore, QStringLiteral("postino 401: manca l'intestazione X-Serrapasso-Firma"));
    }());
}

// Runs the loop until `condizione` holds, or half a minute has passed: a
// wait for what the engine does, not a pace.
bool finche(const std::function<bool()>& condizione)
{
    const QDeadlineTimer scadenza(std::chrono::seconds(30));
    while (!condizione() && !scadenza.hasExpired())
        attendi([]() -> QCoro::Task<> { co_await QCoro::sleepFor(std::chrono::milliseconds(5)); }());
    return condizione();
}

// A relay of the test's own: each cycle's ledger read and socket end as the
// test says, and what the engine sends on a socket it holds is kept.
class PostinoFinto : public ServerHttp
{
public:
    enum class Esito
    {
        RegistroRifiutato, // the ledger read answers 503: the cycle fails
        SocketRifiutato,   // the socket's upgrade is refused: the cycle fails
        Chiude,            // the socket opens and is closed normally
        Cade,              // the socket opens and the test cuts the connection (taglia)
        Tiene,             // the socket stays open
    };
    Esito esito = Esito::Tiene;
    int letture = 0;
    // The frames received on each socket, in order.
    QList<QStringList> frame;

    PostinoFinto()
    {
        connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &PostinoFinto::accogli);
    }

    // Closes the socket held last, normally.
    void chiudi() { m_socket.back()->close(); }
    // Cuts the connection of the socket held last (once the engine has it
    // open: cut sooner, the upgrade's answer would go with it).
    void taglia() { m_socket.back()->abort(); }

    // The frames the engine sent on the socket held last before its answer to
    // a challenge sent now: whatever it sent up to this moment, in order.
    QStringList finoAllaRisposta()
    {
        const qsizetype prima = frame.back().size();
        m_socket.back()->sendTextMessage(QStringLiteral("{\"tipo\":\"sfida\",\"nonce\":\"segno\"}"));
        const auto risposta = [this, prima] {
            for (qsizetype i = prima; i < frame.back().size(); ++i)
                if (frame.back()[i].contains(QLatin1String("\"accesso\"")))
                    return i;
            return qsizetype{-1};
        };
        if (!finche([&] { return risposta() >= 0; }))
            return {QStringLiteral("nessuna risposta alla sfida")};
        const qsizetype fine = risposta();
        QStringList prime = frame.back().mid(prima, fine - prima);
        frame.back().remove(prima, frame.back().size() - prima);
        return prime;
    }

protected:
    bool handleRequest(const QHttpServerRequest& richiesta, QTcpSocket* socket) override
    {
        // Claimed, the base class completes the upgrade; refused, it answers 404.
        if (richiesta.url().path() == QLatin1String("/v1/dispositivi/ws"))
            return esito != Esito::SocketRifiutato;
        return ServerHttp::handleRequest(richiesta, socket);
    }

    RispostaHttp rispondi(const QHttpServerRequest& richiesta) override
    {
        if (richiesta.url().path() != QLatin1String("/v1/registro"))
            return RispostaHttp::json(Json{{"errore", "no"}}, 404);
        ++letture;
        if (esito == Esito::RegistroRifiutato)
            return RispostaHttp::json(Json{{"errore", "in manutenzione"}}, 503);
        return RispostaHttp::json(Json{{"voci", Json::array()}});
    }

private:
    void accogli()
    {
        while (hasPendingWebSocketConnections()) {
            std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
            const qsizetype quale = frame.size();
            frame.append(QStringList());
            connect(socket.get(), &QWebSocket::textMessageReceived, this,
                    [this, quale](const QString& testo) { frame[quale].append(testo); });
            if (esito == Esito::Chiude)
                socket->close();
            m_socket.push_back(std::move(socket));
        }
    }

    std::vector<std::unique_ptr<QWebSocket>> m_socket;
};

// A vault whose every sync fails, counted.
class VaultFinto : public ServerHttp
{
public:
    int sincronizzazioni = 0;

protected:
    RispostaHttp rispondi(const QHttpServerRequest& richiesta) override
    {
        if (richiesta.url().path() == QLatin1String("/api/sync"))
            ++sincronizzazioni;
        return RispostaHttp::json(Json{{"message", "no"}}, 503);
    }
};

// An engine whose timers ring on a manual clock and whose reconnections are
// spread from a known seed, bound to a relay of the test's own.
class Collegamento : public ::testing::Test
{
public:
    static constexpr quint32 seme = 44;
    std::shared_ptr<OrologioManuale> orologio = std::make_shared<OrologioManuale>(1'800'000'000);
    SveglieManuali sveglie{orologio};
    QRandomGenerator caso{seme};
    PostinoFinto relay;
    const quint16 porta = relay.listen(QHostAddress::LocalHost, 0);
    const Protocollo protocollo{orologio};
    const Firmatario io = chiave(7);
    ArchivioInMemoria archivio;
    Motore motore{&archivio,
                  io.pub(),
                  &io,
                  QStringLiteral("PC di prova"),
                  QStringLiteral("http://127.0.0.1:") + QString::number(porta),
                  protocollo,
                  nullptr};
    QStringList errori;

    Collegamento()
    {
        AccessoProve<Motore>::usaSveglie(motore, &sveglie, &caso);
        QObject::connect(&motore, &Motore::evento, &motore, [this](const EventoCondiviso& e) {
            if (const auto* errore = std::get_if<EvErrore>(e.get()))
                errori.append(errore->messaggio);
        });
    }

    int contaErrori(const QString& inizio) const
    {
        return static_cast<int>(std::count_if(errori.begin(), errori.end(),
                                              [&](const QString& e) { return e.startsWith(inizio); }));
    }

    // Moves the clock past a wait the engine asked for.
    void oltre(std::chrono::milliseconds attesa) { sveglie.avanza((attesa.count() + 999) / 1000); }

    static QString ping() { return QStringLiteral("{\"tipo\":\"ping\"}"); }
};

// Each cycle ends as the relay makes it end; the wait after it is the one
// the engine asks its timers for: failures double it from 2 s up to 60 s, a
// socket that ends without failing brings it back to 2 s.
TEST_F(Collegamento, AttesaDopoOgniCiclo)
{
    using E = PostinoFinto::Esito;
    struct Caso
    {
        E esito;
        int secondi;
    };
    const Caso casi[] = {
        {E::RegistroRifiutato, 2},
        {E::RegistroRifiutato, 4},
        {E::SocketRifiutato, 8},
        {E::Chiude, 2},
        {E::RegistroRifiutato, 4},
        {E::RegistroRifiutato, 8},
        {E::SocketRifiutato, 16},
        {E::RegistroRifiutato, 32},
        {E::RegistroRifiutato, 60},
        {E::RegistroRifiutato, 60},
        {E::Cade, 2},
        {E::RegistroRifiutato, 4},
    };
    const QString collegamento = QStringLiteral("collegamento al postino: ");
    QRandomGenerator attese(seme);
    int fallimenti = 0;
    for (qsizetype i = 0; i < qsizetype(std::size(casi)); ++i) {
        relay.esito = casi[i].esito;
        if (i == 0)
            attendi(motore.avvia());
        else
            oltre(sveglie.ritardiChiesti()[i - 1]);
        if (casi[i].esito == E::Cade) {
            // Open on the engine's side: its ping timer joins the vault's.
            ASSERT_TRUE(finche([&] { return sveglie.ripetute() == 2; })) << "cycle " << i;
            relay.taglia();
        }
        ASSERT_TRUE(finche([&] { return sveglie.ritardiChiesti().size() == i + 1; })) << "cycle " << i;
        EXPECT_EQ(sveglie.ritardiChiesti()[i], pausaConScarto(casi[i].secondi, attese)) << "cycle " << i;
        EXPECT_EQ(relay.letture, i + 1) << "one ledger read per cycle, none before its wait is over";
        if (casi[i].esito == E::RegistroRifiutato || casi[i].esito == E::SocketRifiutato)
            ++fallimenti;
        EXPECT_EQ(contaErrori(collegamento), fallimenti) << "cycle " << i;
    }
    EXPECT_EQ(errori.first(), collegamento + QStringLiteral("postino 503: in manutenzione"));
}

// A ping every 20 s on an open socket, none before; the timer goes with the
// socket, and the next socket starts its own.
TEST_F(Collegamento, PingOgniVentiSecondiASocketAperto)
{
    relay.esito = PostinoFinto::Esito::Tiene;
    attendi(motore.avvia());
    ASSERT_TRUE(finche([&] { return sveglie.ripetute() == 2; })) << "the ping timer joins the vault's";
    ASSERT_EQ(relay.frame.size(), 1);

    sveglie.avanza(19);
    EXPECT_EQ(relay.finoAllaRisposta(), QStringList()) << "no ping before 20 s";
    sveglie.avanza(1);
    EXPECT_EQ(relay.finoAllaRisposta(), QStringList{ping()});
    sveglie.avanza(19);
    EXPECT_EQ(relay.finoAllaRisposta(), QStringList());
    sveglie.avanza(1);
    EXPECT_EQ(relay.finoAllaRisposta(), QStringList{ping()});

    relay.chiudi();
    ASSERT_TRUE(finche([&] { return !sveglie.ritardiChiesti().isEmpty(); })) << "the serving ends";
    EXPECT_EQ(sveglie.ripetute(), 1) << "no ping timer without a socket, only the vault's";
    oltre(sveglie.ritardiChiesti().front());
    ASSERT_TRUE(finche([&] { return sveglie.ripetute() == 2; })) << "a new socket, a new ping timer";
    ASSERT_EQ(relay.frame.size(), 2);
    sveglie.avanza(19);
    EXPECT_EQ(relay.finoAllaRisposta(), QStringList());
    sveglie.avanza(1);
    EXPECT_EQ(relay.finoAllaRisposta(), QStringList{ping()});
}

// The vault and its deposits are refreshed every 300 s from the start, not
// sooner; each refresh is a sync of the vault.
TEST_F(Collegamento, VaultRinfrescatoOgniCinqueMinuti)
{
    VaultFinto server;
    const quint16 portaVault = server.listen(QHostAddress::LocalHost, 0);
    Vault vault(QStringLiteral("http://127.0.0.1:") + QString::number(portaVault), QStringLiteral("d1"),
                QStringLiteral("PC di prova"), orologio);
    vault.impostaCredenziali(Credenziali{QStringLiteral("a"), QStringLiteral("r"), orologio->adesso() + 86400,
                                         QByteArray(64, 'k'), std::nullopt});
    motore.impostaVault(&vault);
    relay.esito = PostinoFinto::Esito::Tiene;
    attendi(motore.avvia());

    // Whether the engine synced by now: a sync of the test's own is answered
    // after any the engine started before it.
    int mie = 0;
    const auto delMotore = [&] {
        EXPECT_THROW(attendi(vault.sincronizza()), ErroreVault);
        ++mie;
        return server.sincronizzazioni - mie;
    };
    const QString fallita = QStringLiteral("vault: sincronizzazione non riuscita (503)");
    for (int volta = 1; volta <= 2; ++volta) {
        sveglie.avanza(299);
        EXPECT_EQ(delMotore(), volta - 1) << "refresh " << volta << " not before 300 s";
        sveglie.avanza(1);
        ASSERT_TRUE(finche([&] { return contaErrori(fallita) == volta; })) << "refresh " << volta;
        EXPECT_EQ(delMotore(), volta);
    }
}

} // namespace
