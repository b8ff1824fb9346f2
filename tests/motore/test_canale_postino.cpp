// How the engine reads its relay's answers, and its signed calls to a real postino.

#include "core/motore/canale_postino.h"
#include "core/proto/errore_protocollo.h"
#include "postino/postino_di_prova.h"
#include "supporto/attendi.h"
#include "supporto/registro_di_prova.h"
#include "supporto/rifiuto.h"
#include "supporto/stampa.h"

#include <gtest/gtest.h>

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

} // namespace
