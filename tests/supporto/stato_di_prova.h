#pragma once

#include "core/stato/stato.h"
#include "supporto/registro_di_prova.h"
#include "supporto/rifiuto.h"

#include <gtest/gtest.h>
#include <memory>

namespace serrapasso::prova {

// A group founded by Anna (titolare, device `anna`) at second T0, with a
// clock that stands still until a test moves it.
class StatoDiProva : public ::testing::Test
{
protected:
    static constexpr qint64 T0 = 1'800'000'000;

    std::shared_ptr<OrologioManuale> orologio = std::make_shared<OrologioManuale>(T0);
    Protocollo protocollo{orologio};
    Registro r{protocollo, T0};
    Firmatario anna = chiave(1);
    Stato stato{protocollo};

    void SetUp() override { stato.applica(r.genesi(anna)); }

    // Applies the entry and returns the refusal, or "" when it was accepted.
    QString applica(const Json& busta)
    {
        return rifiuto([&] { stato.applica(busta); });
    }

    // A colleague with one device and one host, working on the given projects.
    void aggiungiCollega(const QString& email, const Firmatario& telefono, const Firmatario& computer,
                         const QStringList& ambiti, std::optional<qint64> scade = std::nullopt)
    {
        ASSERT_EQ(applica(r.persona(anna, email, QStringLiteral("collega"), ambiti, scade)), QString());
        ASSERT_EQ(applica(r.dispositivo(anna, telefono.pub(), email)), QString());
        ASSERT_EQ(applica(r.host(telefono, computer.pub())), QString());
    }
};

} // namespace serrapasso::prova
