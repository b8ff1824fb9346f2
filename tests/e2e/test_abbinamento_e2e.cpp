// Number matching on a real relay: whoever confirms a pairing picks the new
// key's code among three. The real code admits a host or a device, a decoy
// turns the pairing away, no code or a refused verification changes nothing,
// and a colleague cannot admit a key that is not for them.

#include "gruppo_completo.h"
#include "supporto/accesso_motore.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"

#include <QTemporaryDir>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

class Abbinamenti : public GruppoCompleto
{};

enum class QualeCodice
{
    vero,
    primaEsca,
    secondaEsca,
    nessuno
};

QString codiceDa(const Abbinamento& a, QualeCodice scelta)
{
    QStringList esche = a.scelte;
    esche.removeAll(a.codice);
    switch (scelta) {
    case QualeCodice::vero:
        return a.codice;
    case QualeCodice::primaEsca:
        return esche.value(0);
    case QualeCodice::secondaEsca:
        return esche.value(1);
    case QualeCodice::nessuno:
        break;
    }
    return QString();
}

TEST_F(Abbinamenti, SoloIlCodiceDelNuovoComputerLoAmmette)
{
    struct Caso
    {
        const char* nome;
        QualeCodice scelta;
        bool verificaSi;
        bool ammesso;
        std::optional<QString> stato;
    };
    const Caso casi[] = {
        {"prima esca", QualeCodice::primaEsca, true, false,
         QStringLiteral("codice sbagliato: abbinamento non confermato")},
        {"seconda esca", QualeCodice::secondaEsca, true, false,
         QStringLiteral("codice sbagliato: abbinamento non confermato")},
        {"nessun codice (abbina|id)", QualeCodice::nessuno, true, false, std::nullopt},
        {"verifica rifiutata", QualeCodice::vero, false, false, std::nullopt},
        {"codice vero", QualeCodice::vero, true, true, std::nullopt},
    };
    attendi([](Abbinamenti* t, const Caso* inizio, const Caso* fine) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        co_await t->anna.app().impostaConfermaSempre(true);
        EXPECT_TRUE(t->anna.app().confermaSempre());
        for (const Caso* c = inizio; c != fine; ++c) {
            SCOPED_TRACE(c->nome);
            QTemporaryDir casa;
            auto p = t->banco.tessel({QStringLiteral("abbina"), QStringLiteral("--postino"),
                                      t->banco.postino.indirizzo(), QStringLiteral("--nome"),
                                      QString::fromUtf8(c->nome)},
                                     casa.path());
            const auto visto = co_await t->anna.prossimo<EvAbbinamento>();
            const Abbinamento a = visto->abbinamento;
            EXPECT_EQ(a.scelte.size(), 3);
            EXPECT_TRUE(a.scelte.contains(a.codice));
            const qsizetype registro = t->anna.motore().registro().size();
            t->anna.verifica.esito = c->verificaSi;
            t->anna.verifica.domande.clear();
            t->anna.app().cancellaErrore();

            const bool fatto = co_await t->anna.app().confermaAbbinamento(a.id, codiceDa(a, c->scelta));
            EXPECT_EQ(fatto, c->ammesso);
            EXPECT_EQ(t->anna.app().errore(), c->stato);
            // Only the real code gets as far as asking who is there.
            EXPECT_EQ(t->anna.verifica.domande.size(), c->scelta == QualeCodice::vero ? 1 : 0);
            if (c->ammesso) {
                const Uscita u = co_await Banco::fine(p.get());
                EXPECT_EQ(u.codice, 0) << u.err.toStdString();
                EXPECT_TRUE(t->anna.motore().stato().host().contiene(a.pub));
                continue;
            }
            EXPECT_EQ(t->anna.motore().registro().size(), registro) << "the ledger moved";
            EXPECT_FALSE(t->anna.motore().stato().host().contiene(a.pub));
            EXPECT_EQ(t->anna.motore().abbinamenti().contiene(a.id), !c->stato.has_value())
                << "a decoy drops it here, anything else leaves it waiting";
            DispositivoApp* altro = &t->anna2;
            const QString id = a.id;
            // Named before the wait: GCC 12 destroys a capturing lambda's copy inside co_await twice.
            std::function<bool()> ancoraLi = [altro, id] {
                return altro->motore().abbinamenti().contiene(id);
            };
            co_await finche(std::move(ancoraLi), "the other device still has it");
            p->kill();
            p->waitForFinished(5000);
        }
    }(this, std::begin(casi), std::end(casi)));
}

// A device joins the same way: Anna's second device picks the code the new one shows.
TEST_F(Abbinamenti, UnDispositivoEntraColSuoCodice)
{
    attendi([](Abbinamenti* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        DispositivoApp terzo{QStringLiteral("anna3"), t->banco.cartella.filePath(QStringLiteral("anna3"))};
        co_await t->banco.entra(terzo, t->anna2);
        EXPECT_TRUE(t->anna.motore().stato().dispositivi().contiene(terzo.app().attivo()->io.pub()));
    }(this));
}

// A relay that pushes Carlo a pairing for an owner's computer: picking its
// real code on his device admits nothing.
TEST_F(Abbinamenti, UnCollegaNonConfermaQuelloDiUnAltro)
{
    attendi([](Abbinamenti* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        const Firmatario chi = Firmatario::daSeme(QByteArray(32, '\x07'));
        const Protocollo& protocollo = t->carlo.app().protocollo();
        const Json messaggio{
            {"tipo", "abbinamento"},      {"id", "estraneo"},
            {"tipo_abbinamento", "host"}, {"pub", u8(chi.pub())},
            {"nome", "di nessuno"},       {"codice", u8(protocollo.codiceAbbinamento(chi.pub()))}};
        co_await AccessoProve<Motore>::messaggio(t->carlo.motore(), messaggio);
        EXPECT_TRUE(t->carlo.motore().abbinamenti().contiene(QStringLiteral("estraneo")));
        const qsizetype registro = t->carlo.motore().registro().size();
        EXPECT_FALSE(co_await t->carlo.app().confermaAbbinamento(QStringLiteral("estraneo"),
                                                                 protocollo.codiceAbbinamento(chi.pub())));
        EXPECT_EQ(t->carlo.app().errore(),
                  std::optional<QString>(QStringLiteral(
                      "questo abbinamento lo conferma un titolare o la persona a cui è destinato")));
        EXPECT_EQ(t->carlo.motore().registro().size(), registro);
        EXPECT_FALSE(t->carlo.motore().stato().host().contiene(chi.pub()));
    }(this));
}

} // namespace
