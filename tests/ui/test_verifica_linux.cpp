// User verification on Linux against fake fprintd and polkit services of the
// test's own on the private bus (standing in for the system bus): every way a
// check ends, which of the two answers, and the reader released each time.

#include "piattaforma/verifica_linux.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"
#include "ui/verifica_in_corso.h"

#include <gtest/gtest.h>
#include <QCoroTimer>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace serrapasso;
using namespace serrapasso::prova;
using namespace std::chrono_literals;

namespace {

// This one path is what the manager answers, where the reader object is registered and where the
// VerifyStatus signals come from, forged ones included. A forged signal therefore differs from a
// real one in its sender alone, not in its path.
const QString percorsoLettore = QStringLiteral("/net/reactivated/Fprint/Device/0");

// The script and the log of the reader in one place: a case changes the fields before the check,
// and both fprint objects hold a reference and read them when a call arrives. SistemaFinto owns
// it.
struct Lettore
{
    bool presente = true;
    QStringList dita{QStringLiteral("right-index-finger")};
    bool occupato = false;
    // Each pair is the result's name and its "done" flag. Left empty, the reader stays silent
    // after VerifyStart and the check has to end by cancellation or by its timeout.
    QList<std::pair<QString, bool>> esiti; // VerifyStatus signals sent after VerifyStart
    bool matchPrimaDelClaim = false;       // a "verify-match" of someone else's check, before Claim answers
    // Method names in order of arrival, refused calls included. GetDefaultDevice leaves no entry,
    // so finding the reader does not show in a case's expected list.
    QStringList chiamate;
};

// The slots are exported under the interface named in Q_CLASSINFO; without it Qt would make up a
// name from the class and the caller's interface would not match. QDBusContext is what lets a slot
// answer with an error.
class ManagerFinto : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")

public:
    explicit ManagerFinto(Lettore& l)
        : m_l(l)
    {}

public Q_SLOTS:
    QDBusObjectPath GetDefaultDevice()
    {
        // Once sendErrorReply has been called, Qt ignores the slot's return value, so the path
        // returned below reaches the caller just when a reader is present.
        if (!m_l.presente)
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice"),
                           QStringLiteral("none"));
        return QDBusObjectPath(percorsoLettore);
    }

private:
    Lettore& m_l;
};

// VerifyStatus is sent as a raw message rather than declared as a Qt signal. It leaves from the
// connection that also owns the net.reactivated.Fprint name, which is what sets it apart from the
// same signal sent by another program.
class LettoreFinto : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Device")

public:
    LettoreFinto(Lettore& l, QDBusConnection& bus)
        : m_l(l)
        , m_bus(bus)
    {}

public Q_SLOTS:
    QStringList ListEnrolledFingers(const QString&)
    {
        m_l.chiamate << QStringLiteral("ListEnrolledFingers");
        // No enrolled finger is answered with an error, not with an empty list, so the code under
        // test has to take this error as "no finger" and go on to the password.
        if (m_l.dita.isEmpty())
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"),
                           QStringLiteral("none"));
        return m_l.dita;
    }
    void Claim(const QString&)
    {
        m_l.chiamate << QStringLiteral("Claim");
        // The reply to Claim goes out after this slot returns, so on this connection the match
        // comes before it. A check that took any match from the right sender would end here with a
        // wrong yes.
        if (m_l.matchPrimaDelClaim) {
            QDBusMessage s =
                QDBusMessage::createSignal(percorsoLettore, QStringLiteral("net.reactivated.Fprint.Device"),
                                           QStringLiteral("VerifyStatus"));
            s << QStringLiteral("verify-match") << true;
            m_bus.send(s);
        }
        // The call is logged before it is refused. A busy reader thus shows "ListEnrolledFingers",
        // "Claim" and nothing after: what was not claimed must not be started, stopped or
        // released.
        if (m_l.occupato)
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.AlreadyInUse"),
                           QStringLiteral("busy"));
    }
    void VerifyStart(const QString&)
    {
        m_l.chiamate << QStringLiteral("VerifyStart");
        // The delay lets the reply to VerifyStart leave first, so the results come after it. The
        // list is read when the timer fires and its signals go out in order; with this object as
        // context, nothing fires after it is destroyed.
        QTimer::singleShot(20, this, [this] {
            for (const auto& [risultato, fatto] : m_l.esiti) {
                QDBusMessage s = QDBusMessage::createSignal(percorsoLettore,
                                                            QStringLiteral("net.reactivated.Fprint.Device"),
                                                            QStringLiteral("VerifyStatus"));
                s << risultato << fatto;
                m_bus.send(s);
            }
        });
    }
    // Stopping and releasing have no effect on the fake beyond the log, where their order matters:
    // the expected lists want VerifyStop before Release.
    void VerifyStop() { m_l.chiamate << QStringLiteral("VerifyStop"); }
    void Release() { m_l.chiamate << QStringLiteral("Release"); }

private:
    Lettore& m_l;
    QDBusConnection& m_bus;
};

// polkit's answer, (bba{ss}).
struct RispostaPolkit
{
    bool autorizzato = false;
    bool sfida = false;
    QMap<QString, QString> dettagli;
};

// The order of writing is the wire format: two booleans and a string map inside one structure give
// (bba{ss}). Swapping the first two would turn "authorized" into "challenge" without any type
// error.
QDBusArgument& operator<<(QDBusArgument& a, const RispostaPolkit& r)
{
    a.beginStructure();
    a << r.autorizzato << r.sfida << r.dettagli;
    a.endStructure();
    return a;
}

// The test itself just writes this type, but qDBusRegisterMetaType needs both directions. The
// fields must be read in the order they are written above.
const QDBusArgument& operator>>(const QDBusArgument& a, RispostaPolkit& r)
{
    a.beginStructure();
    a >> r.autorizzato >> r.sfida >> r.dettagli;
    a.endStructure();
    return a;
}

// polkit's CheckAuthorization takes and answers structures: handled as raw messages.
class PolkitFinto : public QDBusVirtualObject
{
public:
    // Read at each CheckAuthorization, so it can change between two checks. "si" answers
    // authorized, "sfida" challenge, and "no" neither; an unknown word would answer like "no".
    QString modo = QStringLiteral("si"); // "si", "no", "sfida", "non-registrata", "attesa", "forma-sbagliata"
    // The action id of the latest check. While it is empty, polkit has not been asked, and the
    // test reads it that way.
    QString azione;
    QList<quint32> bandiere; // each CheckAuthorization's flags, in order
    QStringList annullati;
    QDBusConnection* bus = nullptr;

    QString introspect(const QString&) const override { return QString(); }
    // Receives the raw messages for the registered path. Returning true means the message was
    // dealt with here, including its reply; returning false leaves Qt to answer the caller with an
    // error.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override
    {
        // As with the real service, cancelling ends two calls: the pending check gets the
        // Cancelled error, then the cancellation gets its own empty reply. With no check pending,
        // just the second is sent.
        if (m.member() == QLatin1String("CancelCheckAuthorization")) {
            annullati << m.arguments().value(0).toString();
            if (m_inAttesa.type() != QDBusMessage::InvalidMessage)
                c.send(
                    m_inAttesa.createErrorReply(QStringLiteral("org.freedesktop.PolicyKit1.Error.Cancelled"),
                                                QStringLiteral("cancelled")));
            c.send(m.createReply());
            return true;
        }
        if (m.member() != QLatin1String("CheckAuthorization"))
            return false;
        // The arguments are subject, action id, details, flags and cancellation id, hence
        // positions 1 and 3. value() gives an empty QVariant for a missing argument, so a short
        // call is logged as an empty string or 0.
        azione = m.arguments().value(1).toString();
        bandiere << m.arguments().value(3).toUInt();
        if (modo == QLatin1String("attesa")) {
            // The call is left unanswered and a copy kept, because an error reply can be built
            // later just from the original message. In this mode nothing but
            // CancelCheckAuthorization ends the call, as with a password prompt nobody fills in.
            m.setDelayedReply(true);
            m_inAttesa = m;
            return true;
        }
        // A plain boolean has signature b instead of the structure (bba{ss}). It is a valid D-Bus
        // reply, so it is the reader of the answer that has to notice the wrong shape.
        if (modo == QLatin1String("forma-sbagliata")) {
            c.send(m.createReply(QVariantList{true}));
            return true;
        }
        if (modo == QLatin1String("non-registrata")) {
            c.send(m.createErrorReply(QStringLiteral("org.freedesktop.PolicyKit1.Error.Failed"),
                                      QStringLiteral("Action is not registered")));
            return true;
        }
        // The static makes the registration run once, at the first structured answer. It must come
        // before the value is marshalled, since Qt cannot put an unregistered type into a message.
        static const bool registrati =
            (qDBusRegisterMetaType<RispostaPolkit>(), qDBusRegisterMetaType<QMap<QString, QString>>(), true);
        Q_UNUSED(registrati);
        // The two comparisons give {true, false} for "si", {false, true} for "sfida" and {false,
        // false} for "no". A challenge means that polkit would need to ask somebody, which is not
        // a refusal.
        const RispostaPolkit r{modo == QLatin1String("si"), modo == QLatin1String("sfida"), {}};
        c.send(m.createReply(QVariantList{QVariant::fromValue(r)}));
        return true;
    }

private:
    // A default-built message has type InvalidMessage, which is how the cancel branch knows that
    // no check has been kept waiting.
    QDBusMessage m_inAttesa;
};

// Stands in for the prompt: it draws nothing, records each reason shown and each closing, and can
// press cancel by itself.
class AvvisoFinto : public AvvisoVerifica
{
public:
    bool annullaSubito = false;
    QStringList motivi;
    int chiusi = 0;
    void mostra(const QString& motivo, const QString&, std::function<void()> annulla) override
    {
        motivi << motivo;
        // Cancelling from a timer lets mostra return first, as a real click would. The function is
        // copied into the lambda because the parameter is gone by the time it runs.
        if (annullaSubito)
            QTimer::singleShot(50, [annulla] { annulla(); });
    }
    void chiudi() override { ++chiusi; }
};

// The system's services, each on a connection of its own as separate programs; gone with the object.
class SistemaFinto
{
public:
    // Two named connections give each service its own unique bus name, distinct from that of the
    // check. When a flag is false the connection is still opened but the service name has no
    // owner, which is how a missing service looks to a caller.
    SistemaFinto(bool conFprint, bool conPolkit)
        : fprint(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fprint-finto")))
        , autorita(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("polkit-finto")))
        , manager(lettore)
        , dispositivo(lettore, fprint)
    {
        // The objects are registered before the service name, so a caller who finds the name also
        // finds something behind it.
        if (conFprint) {
            fprint.registerObject(QStringLiteral("/net/reactivated/Fprint/Manager"), &manager,
                                  QDBusConnection::ExportAllSlots);
            fprint.registerObject(percorsoLettore, &dispositivo, QDBusConnection::ExportAllSlots);
            fprint.registerService(QStringLiteral("net.reactivated.Fprint"));
        }
        if (conPolkit) {
            autorita.registerVirtualObject(QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), &polkit);
            autorita.registerService(QStringLiteral("org.freedesktop.PolicyKit1"));
        }
    }
    // connectToBus returns an existing connection when the name is already known, so both names
    // are dropped to let the next test start anew. The services are released explicitly first,
    // because a connection stays open while the QDBusConnection members still refer to it.
    ~SistemaFinto()
    {
        fprint.unregisterService(QStringLiteral("net.reactivated.Fprint"));
        autorita.unregisterService(QStringLiteral("org.freedesktop.PolicyKit1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fprint-finto"));
        QDBusConnection::disconnectFromBus(QStringLiteral("polkit-finto"));
    }
    SistemaFinto(const SistemaFinto&) = delete;
    SistemaFinto& operator=(const SistemaFinto&) = delete;

    QDBusConnection fprint;
    QDBusConnection autorita;
    Lettore lettore;
    PolkitFinto polkit;

private:
    // Declared after fprint and lettore because members are built in order of declaration, and
    // these two objects keep references to them. Destruction runs the other way, so the references
    // stay valid to the end.
    ManagerFinto manager;
    LettoreFinto dispositivo;
};

// Filled by position, so the order of the fields matters to the whole table below. Trailing fields
// left out keep their defaults: no password asked and none withdrawn.
struct Caso
{
    const char* nome;
    bool conFprint = true;
    bool conPolkit = true;
    // Runs when the services are already on the bus but before the check starts. It may be null,
    // when the defaults are enough.
    std::function<void(SistemaFinto&, AvvisoFinto&)> prepara;
    // Three outcomes: true is approved; false is refused, cancelled or expired; nullopt means that
    // nothing was able to ask, so the caller cannot take it for a refusal.
    std::optional<bool> atteso;
    QStringList chiamate; // what the reader saw, in order
    bool polkitChiesto = false;
    bool polkitAnnullato = false; // a password prompt left open is withdrawn
};

// GoogleTest finds this by argument-dependent lookup and prints the name of the case in place of
// the raw bytes of the struct.
void PrintTo(const Caso& c, std::ostream* os)
{
    *os << c.nome;
}

// The same five calls are expected after a match, a mismatch, a cancellation, a timeout or a
// reader error: once claimed, the reader has to be stopped and released whatever the outcome.
const QStringList letturaCompleta{QStringLiteral("ListEnrolledFingers"), QStringLiteral("Claim"),
                                  QStringLiteral("VerifyStart"), QStringLiteral("VerifyStop"),
                                  QStringLiteral("Release")};

class VerificaSuLinux : public ::testing::TestWithParam<Caso>
{};

TEST_P(VerificaSuLinux, EsitoEdEffetti)
{
    const Caso& c = GetParam();
    // The case is passed as a parameter and not captured, because a coroutine's frame keeps its
    // parameters but not the captures of the lambda. The reference points to the test's own
    // parameter, which outlives the wait.
    attendi([](const Caso& caso) -> QCoro::Task<> {
        SistemaFinto sistema(caso.conFprint, caso.conPolkit);
        AvvisoFinto avviso;
        if (caso.prepara)
            caso.prepara(sistema, avviso);
        VerificaLinux::Opzioni opzioni;
        // 400 ms is short enough to wait for in a test, yet longer than the events the cases
        // schedule: results after 20 ms, cancellation after 50 ms, the forged signal after 100 ms.
        opzioni.attesaImpronta = 400ms;
        opzioni.attesaPassword = 400ms;
        VerificaLinux verifica(QDBusConnection::sessionBus(), &avviso, opzioni);
        const std::optional<bool> esito = co_await verifica.verifica(QStringLiteral("Approvi «sito/db»?"));
        EXPECT_EQ(esito, caso.atteso);
        // Stop and release go out without waiting for their replies.
        for (int i = 0; i < 100 && sistema.lettore.chiamate.size() < caso.chiamate.size(); ++i)
            co_await QCoro::sleepFor(20ms);
        // The wait above lasts at most 100 × 20 ms = 2 s and stops as soon as enough calls are
        // logged. The comparison is on the whole list, so a wrong order fails too; an empty
        // expected list does not wait at all.
        EXPECT_EQ(sistema.lettore.chiamate, caso.chiamate);
        EXPECT_EQ(!sistema.polkit.azione.isEmpty(), caso.polkitChiesto);
        // Cancellations go out without waiting for their replies.
        for (int i = 0; i < 50 && caso.polkitAnnullato && sistema.polkit.annullati.isEmpty(); ++i)
            co_await QCoro::sleepFor(20ms);
        // Up to 50 × 20 ms = 1 s is allowed when a cancellation is expected. Otherwise the list is
        // checked at once and must be empty.
        EXPECT_EQ(!sistema.polkit.annullati.isEmpty(), caso.polkitAnnullato);
        if (caso.polkitChiesto) {
            EXPECT_EQ(sistema.polkit.azione, QStringLiteral("it.serrapasso.verifica"));
        }
        // A check may show more than one prompt, for example when it passes from finger to
        // password, so the closings are counted against the prompts shown.
        if (!avviso.motivi.isEmpty()) {
            EXPECT_EQ(avviso.motivi.front(), QStringLiteral("Approvi «sito/db»?"));
            EXPECT_EQ(avviso.chiusi, avviso.motivi.size()) << "the prompt goes with the check";
        }
    }(c));
}

// Without an enrolled finger the reader is never claimed, so there is nothing to stop or release.
const QStringList soloElenco{QStringLiteral("ListEnrolledFingers")};

INSTANTIATE_TEST_SUITE_P(
    OgniFine, VerificaSuLinux,
    ::testing::Values(
        Caso{"impronta_giusta", true, true,
             [](SistemaFinto& s, AvvisoFinto&) {
                 // The first result has "done" false and must leave the check running; the second,
                 // with "done" true, decides it.
                 s.lettore.esiti = {{QStringLiteral("verify-retry-scan"), false},
                                    {QStringLiteral("verify-match"), true}};
             },
             true, letturaCompleta},
        Caso{"impronta_sbagliata", true, true,
             [](SistemaFinto& s, AvvisoFinto&) {
                 // A wrong finger is a final no. polkitChiesto stays false here, so offering the
                 // password as a second chance would fail the case.
                 s.lettore.esiti = {{QStringLiteral("verify-no-match"), true}};
             },
             false, letturaCompleta},
        Caso{"annullata", true, true, [](SistemaFinto&, AvvisoFinto& a) { a.annullaSubito = true; }, false,
             letturaCompleta},
        // Another program's forged match is not the reader's: the check times out.
        Caso{"scaduta_e_firma_falsa", true, true,
             [](SistemaFinto&, AvvisoFinto&) {
                 // The fake reader stays silent, and the forged match is sent at 100 ms from a
                 // connection that does not own net.reactivated.Fprint. Were it accepted, the
                 // result would be true; instead the 400 ms run out and it is false.
                 QTimer::singleShot(100, [] {
                     QDBusMessage s = QDBusMessage::createSignal(
                         percorsoLettore, QStringLiteral("net.reactivated.Fprint.Device"),
                         QStringLiteral("VerifyStatus"));
                     s << QStringLiteral("verify-match") << true;
                     QDBusConnection::sessionBus().send(s);
                 });
             },
             false, letturaCompleta},
        // Only what follows our own VerifyStart is our finger.
        Caso{"match_prima_del_claim", true, true,
             [](SistemaFinto& s, AvvisoFinto&) { s.lettore.matchPrimaDelClaim = true; }, false,
             letturaCompleta},
        // A reader that fails hands over to the password, as a missing one does.
        Caso{"lettore_scollegato_password", true, true,
             [](SistemaFinto& s, AvvisoFinto&) {
                 // The result carries "done" true but says nothing about the finger. The reader is
                 // still stopped and released, then polkit in its default mode "si" gives the
                 // final true.
                 s.lettore.esiti = {{QStringLiteral("verify-disconnected"), true}};
             },
             true, letturaCompleta, true},
        Caso{"lettore_in_errore_password", true, true,
             [](SistemaFinto& s, AvvisoFinto&) {
                 s.lettore.esiti = {{QStringLiteral("verify-unknown-error"), true}};
             },
             true, letturaCompleta, true},
        Caso{"nessun_dito_password_giusta", true, true,
             [](SistemaFinto& s, AvvisoFinto&) { s.lettore.dita.clear(); }, true, soloElenco, true},
        Caso{"nessun_dito_password_rifiutata", true, true,
             [](SistemaFinto& s, AvvisoFinto&) {
                 s.lettore.dita.clear();
                 // A password refused is false, whereas "sfida" in the next case gives nullopt:
                 // somebody answered here, nobody could there.
                 s.polkit.modo = QStringLiteral("no");
             },
             false, soloElenco, true},
        Caso{"nessun_agente",
             false,
             true,
             [](SistemaFinto& s, AvvisoFinto&) { s.polkit.modo = QStringLiteral("sfida"); },
             std::nullopt,
             {},
             true},
        Caso{"azione_non_installata",
             false,
             true,
             [](SistemaFinto& s, AvvisoFinto&) { s.polkit.modo = QStringLiteral("non-registrata"); },
             std::nullopt,
             {},
             true},
        // A bare "true" is not polkit's answer: nothing is taken from it.
        Caso{"risposta_di_altra_forma",
             false,
             true,
             [](SistemaFinto& s, AvvisoFinto&) { s.polkit.modo = QStringLiteral("forma-sbagliata"); },
             std::nullopt,
             {},
             true},
        Caso{"password_scaduta",
             false,
             true,
             [](SistemaFinto& s, AvvisoFinto&) { s.polkit.modo = QStringLiteral("attesa"); },
             false,
             {},
             true,
             true},
        Caso{"password_annullata",
             false,
             true,
             [](SistemaFinto& s, AvvisoFinto& a) {
                 // Same open call as in the case before, but ended by the user after 50 ms instead
                 // of by the timeout at 400 ms. Both must withdraw the request from polkit.
                 s.polkit.modo = QStringLiteral("attesa");
                 a.annullaSubito = true;
             },
             false,
             {},
             true,
             true},
        Caso{"lettore_occupato_password", true, true,
             [](SistemaFinto& s, AvvisoFinto&) { s.lettore.occupato = true; }, true,
             QStringList{QStringLiteral("ListEnrolledFingers"), QStringLiteral("Claim")}, true},
        Caso{"niente_di_niente", false, false, nullptr, std::nullopt, {}, false}),
    [](const ::testing::TestParamInfo<Caso>& i) { return std::string(i.param.nome); });

// Whether a check could run, found without asking anybody: a reader with
// this user's finger, else polkit answering for our action. polkit cannot
// say whether an agent is registered: once a password check found none, the
// facility is absent until a check finds one again.
struct CasoPresenza
{
    const char* nome;
    bool conFprint = true;
    bool conPolkit = true;
    // Runs after the earlier checks and after the mode has been set back to "sfida", so a mode
    // chosen here is the one that disponibile() meets.
    std::function<void(SistemaFinto&)> prepara;
    QStringList controlliPrima; // polkit's answer to each password check run before
    bool atteso = false;
};

void PrintTo(const CasoPresenza& c, std::ostream* os)
{
    *os << c.nome;
}

class PresenzaSuLinux : public ::testing::TestWithParam<CasoPresenza>
{};

// The earlier checks run first on the same VerificaLinux, since what they learn about the agent
// has to last until disponibile() is called. Counts are taken in between, so the expectations
// concern that call alone.
TEST_P(PresenzaSuLinux, TrovataSenzaChiedere)
{
    const CasoPresenza& c = GetParam();
    attendi([](const CasoPresenza& caso) -> QCoro::Task<> {
        SistemaFinto sistema(caso.conFprint, caso.conPolkit);
        AvvisoFinto avviso;
        VerificaLinux::Opzioni opzioni;
        opzioni.attesaPassword = 400ms;
        VerificaLinux verifica(QDBusConnection::sessionBus(), &avviso, opzioni);
        for (const QString& modo : caso.controlliPrima) {
            sistema.polkit.modo = modo;
            co_await verifica.verifica(QStringLiteral("prima"));
        }
        // What polkit answers a check that asks nobody, agent or not.
        sistema.polkit.modo = QStringLiteral("sfida");
        // The earlier checks may have shown prompts and asked polkit with other flags. These two
        // marks, and the cleared call log, keep their traces out of the comparison.
        const qsizetype mostrati = avviso.motivi.size();
        const qsizetype chiesti = sistema.polkit.bandiere.size();
        sistema.lettore.chiamate.clear();
        if (caso.prepara)
            caso.prepara(sistema);
        const bool presente = co_await verifica.disponibile();
        EXPECT_EQ(presente, caso.atteso);
        EXPECT_EQ(avviso.motivi.size(), mostrati) << "nobody is asked";
        EXPECT_FALSE(sistema.lettore.chiamate.contains(QStringLiteral("Claim")));
        // Starts from the first request made by disponibile(). Flag 1 in polkit allows user
        // interaction, so 0 means that no password window can open.
        for (qsizetype i = chiesti; i < sistema.polkit.bandiere.size(); ++i)
            EXPECT_EQ(sistema.polkit.bandiere.at(i), 0u) << "no interaction allowed";
    }(c));
}

const auto senzaDita = [](SistemaFinto& s) { s.lettore.dita.clear(); };

// The last three cases differ just in the earlier checks. "sfida" found no agent, so the facility
// is absent; a later "si" brings it back; "no" is a refusal, but it proves that an agent was there
// to ask.
INSTANTIATE_TEST_SUITE_P(
    OgniSistema, PresenzaSuLinux,
    ::testing::Values(
        CasoPresenza{"lettore_con_dito", true, false, nullptr, {}, true},
        CasoPresenza{"lettore_senza_dita_polkit", true, true, senzaDita, {}, true},
        CasoPresenza{"lettore_senza_dita_niente_polkit", true, false, senzaDita, {}, false},
        CasoPresenza{"niente_di_niente", false, false, nullptr, {}, false},
        CasoPresenza{"azione_non_installata",
                     false,
                     true,
                     [](SistemaFinto& s) { s.polkit.modo = QStringLiteral("non-registrata"); },
                     {},
                     false},
        CasoPresenza{"polkit_di_altra_forma",
                     false,
                     true,
                     [](SistemaFinto& s) { s.polkit.modo = QStringLiteral("forma-sbagliata"); },
                     {},
                     false},
        CasoPresenza{"nessun_agente_al_controllo", false, true, nullptr, {QStringLiteral("sfida")}, false},
        CasoPresenza{
            "agente_tornato", false, true, nullptr, {QStringLiteral("sfida"), QStringLiteral("si")}, true},
        CasoPresenza{
            "password_rifiutata_agente_presente", false, true, nullptr, {QStringLiteral("no")}, true}),
    [](const ::testing::TestParamInfo<CasoPresenza>& i) { return std::string(i.param.nome); });

// The prompt: its words, "Annulla" refuses once, and the check closing it refuses nothing.
TEST(VerificaInCorso, AnnullaEChiudi)
{
    VerificaInCorso avviso;
    int annullate = 0;
    avviso.mostra(QStringLiteral("Approvi «sito/db»?"), QStringLiteral("Appoggia il dito."),
                  [&annullate] { ++annullate; });
    ASSERT_TRUE(avviso.finestra());
    EXPECT_EQ(avviso.finestra()->findChild<QLabel*>(QStringLiteral("verifica.motivo"))->text(),
              QStringLiteral("Approvi «sito/db»?"));
    // click() calls the connected slots before it returns, so the count and the closed window can
    // be checked right after, without an event loop.
    avviso.finestra()->findChild<QPushButton*>(QStringLiteral("verifica.annulla"))->click();
    EXPECT_EQ(annullate, 1);
    EXPECT_FALSE(avviso.finestra()) << "gone once answered";

    avviso.mostra(QStringLiteral("Salvi?"), QString(), [&annullate] { ++annullate; });
    // The QPointer becomes null if the dialog is deleted. The last expectation accepts either a
    // deleted dialog or a hidden one, and the count still at 1 shows that chiudi() did not call
    // the cancel function.
    QPointer<QDialog> aperta = avviso.finestra();
    avviso.chiudi();
    EXPECT_EQ(annullate, 1);
    EXPECT_FALSE(aperta && aperta->isVisible());
}

} // namespace

#include "test_verifica_linux.moc"
