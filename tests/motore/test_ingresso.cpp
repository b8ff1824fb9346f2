// The engine against a relay that lies: the code a joining device shows is
// its own key's, and a ledger that "continues" with no records ends.

#include "core/motore/motore.h"
#include "core/proto/errore_protocollo.h"
#include "servizi/server_http.h"
#include "supporto/archivio_in_memoria.h"
#include "supporto/attendi.h"
#include "supporto/registro_di_prova.h"

#include <gtest/gtest.h>
#include <QHttpServerRequest>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// A relay that answers a pairing request with the code it likes.
class PostinoCodice : public ServerHttp
{
public:
    QString codice;

protected:
    RispostaHttp rispondi(const QHttpServerRequest& richiesta) override
    {
        if (richiesta.url().path() == QLatin1String("/v1/abbinamenti"))
            return RispostaHttp::json(Json{{"id", "ingresso-1"}, {"codice", u8(codice)}});
        if (richiesta.url().path() == QLatin1String("/v1/registro"))
            return RispostaHttp::json(Json{{"voci", Json::array()}, {"altre", true}});
        return RispostaHttp::json(Json{{"errore", "no"}}, 404);
    }
};

// An engine of this device, with the given genesis, talking to that relay.
struct MotoreVersoIlFinto
{
    explicit MotoreVersoIlFinto(std::optional<QString> genesi)
        : porta(relay.listen(QHostAddress::LocalHost, 0))
        , motore(&archivio, std::move(genesi), &io, QStringLiteral("PC di prova"),
                 QStringLiteral("http://127.0.0.1:") + QString::number(porta), protocollo, nullptr)
    {}

    const Protocollo protocollo;
    const Firmatario io = chiave(7);
    ArchivioInMemoria archivio;
    PostinoCodice relay;
    quint16 porta;
    Motore motore;
};

TEST(Ingresso, IlCodiceÈQuelloDellaPropriaChiave)
{
    attendi([]() -> QCoro::Task<> {
        MotoreVersoIlFinto t(std::nullopt);
        t.relay.codice = t.protocollo.codiceAbbinamento(t.io.pub());
        const Motore::Ingresso buono = co_await t.motore.chiediIngresso(std::nullopt);
        EXPECT_EQ(buono.codice, t.protocollo.codiceAbbinamento(t.io.pub()));

        t.relay.codice = t.protocollo.codiceAbbinamento(chiave(8).pub());
        QString errore;
        try {
            co_await t.motore.chiediIngresso(std::nullopt);
        } catch (const ErroreProtocollo& e) {
            errore = e.messaggio();
        }
        EXPECT_TRUE(errore.contains(QStringLiteral("codice diverso"))) << errore.toStdString();
    }());
}

TEST(Ingresso, UnRegistroCheNonFinisceFinisce)
{
    attendi([]() -> QCoro::Task<> {
        MotoreVersoIlFinto t(chiave(7).pub());
        QString errore;
        try {
            co_await t.motore.sincronizzaRegistro();
        } catch (const ErroreProtocollo& e) {
            errore = e.messaggio();
        }
        EXPECT_TRUE(errore.contains(QStringLiteral("non manda voci"))) << errore.toStdString();
    }());
}

} // namespace
