#include "verifica_linux.h"

#include "core/comune/attesa.h"

#include <QCoroDBusPendingCall>
#include <QDateTime>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <unistd.h>

namespace serrapasso {

namespace {

Q_LOGGING_CATEGORY(logVerifica, "serrapasso.verifica")

const QString fprint = QStringLiteral("net.reactivated.Fprint");
const QString fprintDispositivo = QStringLiteral("net.reactivated.Fprint.Device");
const QString polkit = QStringLiteral("org.freedesktop.PolicyKit1");
const QString polkitPercorso = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
const QString polkitAutorita = QStringLiteral("org.freedesktop.PolicyKit1.Authority");

// How a fingerprint check ended.
enum class Lettura
{
    corrisponde,
    nonCorrisponde,
    annullata,
    scaduta,
    guasto
};

// Receives the reader's VerifyStatus signals (QtDBus delivers them to a slot of this form).
class AscoltoImpronta : public QObject
{
    Q_OBJECT

public:
    explicit AscoltoImpronta(Attesa<Lettura>::Risolutore fine)
        : m_fine(std::move(fine))
    {}

public Q_SLOTS:
    void stato(const QDBusMessage& messaggio)
    {
        const QVariantList a = messaggio.arguments();
        if (a.size() != 2)
            return;
        const QString risultato = a.at(0).toString();
        const bool fatto = a.at(1).toBool();
        if (risultato == QLatin1String("verify-match"))
            m_fine(Lettura::corrisponde);
        else if (risultato == QLatin1String("verify-no-match") && fatto)
            m_fine(Lettura::nonCorrisponde);
        else if (risultato == QLatin1String("verify-disconnected") ||
                 risultato == QLatin1String("verify-unknown-error"))
            m_fine(Lettura::guasto);
        // Anything else (a short swipe, a retry) asks the finger again: the reader goes on.
    }

private:
    Attesa<Lettura>::Risolutore m_fine;
};

// The process as polkit names it: pid and start time (from /proc, which a
// reused pid cannot fake), and our uid. Marshalled as polkit's (sa{sv}).
struct SoggettoPolkit
{
    QString tipo;
    QVariantMap dettagli;
};

QDBusArgument& operator<<(QDBusArgument& a, const SoggettoPolkit& s)
{
    a.beginStructure();
    a << s.tipo << s.dettagli;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, SoggettoPolkit& s)
{
    a.beginStructure();
    a >> s.tipo >> s.dettagli;
    a.endStructure();
    return a;
}

SoggettoPolkit soggetto()
{
    quint64 inizio = 0;
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray riga = stat.read(4096);
        // Field 22, counted after the command name, which may hold blanks and parentheses.
        const QList<QByteArray> campi = riga.mid(riga.lastIndexOf(')') + 2).split(' ');
        if (campi.size() > 19)
            inizio = campi.at(19).toULongLong();
    }
    return {QStringLiteral("unix-process"),
            {{QStringLiteral("pid"), QVariant::fromValue(static_cast<quint32>(::getpid()))},
             {QStringLiteral("start-time"), QVariant::fromValue(inizio)},
             {QStringLiteral("uid"), QVariant::fromValue(static_cast<qint32>(::getuid()))}}};
}

// polkit's structures, and its a{ss}, which QtDBus does not know by itself.
void registraTipiPolkit()
{
    static const bool registrati =
        (qDBusRegisterMetaType<SoggettoPolkit>(), qDBusRegisterMetaType<QMap<QString, QString>>(), true);
    Q_UNUSED(registrati);
}

} // namespace

VerificaLinux::VerificaLinux(QDBusConnection sistema, AvvisoVerifica* avviso, Opzioni opzioni,
                             QObject* genitore)
    : QObject(genitore)
    , m_bus(std::move(sistema))
    , m_avviso(avviso)
    , m_opzioni(std::move(opzioni))
{}

VerificaLinux::VerificaLinux(QDBusConnection sistema, AvvisoVerifica* avviso, QObject* genitore)
    : VerificaLinux(std::move(sistema), avviso, Opzioni{}, genitore)
{}

QCoro::Task<std::optional<bool>> VerificaLinux::verifica(QString motivo)
{
    QPointer<VerificaLinux> vivo(this);
    Esito esito = co_await _impronta(motivo);
    if (esito == Esito::nonDisponibile && vivo)
        esito = co_await _password(motivo);
    switch (esito) {
    case Esito::si:
        co_return true;
    case Esito::no:
        co_return false;
    default:
        co_return std::nullopt;
    }
}

QCoro::Task<QDBusMessage> VerificaLinux::_chiama(QDBusMessage domanda, int millisecondi)
{
    QDBusPendingCall chiamata = m_bus.asyncCall(domanda, millisecondi);
    co_await chiamata;
    co_return chiamata.reply();
}

void VerificaLinux::_mostra(const QString& motivo, const QString& come, std::function<void()> annulla)
{
    if (m_avviso)
        m_avviso->mostra(motivo, come, std::move(annulla));
}

void VerificaLinux::_chiudi()
{
    if (m_avviso)
        m_avviso->chiudi();
}

QCoro::Task<bool> VerificaLinux::disponibile()
{
    QPointer<VerificaLinux> vivo(this);
    const QString lettore = co_await _lettore();
    if (!vivo)
        co_return false;
    if (!lettore.isEmpty())
        co_return true;
    // Whether a polkit agent is registered cannot be asked without a prompt:
    // what the last password check found stands, and before one polkit
    // running with our action installed is taken as able to ask.
    if (m_agente == false)
        co_return false;
    const bool pronto = co_await _polkitPronto();
    if (!vivo)
        co_return false;
    co_return pronto;
}

QCoro::Task<QString> VerificaLinux::_lettore()
{
    QPointer<VerificaLinux> vivo(this);
    // Messages are named before each wait: GCC 12 mishandles temporaries inside co_await.
    QDBusMessage predefinito = QDBusMessage::createMethodCall(
        fprint, QStringLiteral("/net/reactivated/Fprint/Manager"),
        QStringLiteral("net.reactivated.Fprint.Manager"), QStringLiteral("GetDefaultDevice"));
    const QDBusMessage dispositivo = co_await _chiama(predefinito);
    if (!vivo || dispositivo.type() != QDBusMessage::ReplyMessage || dispositivo.arguments().size() != 1)
        co_return QString();
    QString percorso = qvariant_cast<QDBusObjectPath>(dispositivo.arguments().at(0)).path();
    if (percorso.isEmpty())
        co_return QString();
    QDBusMessage elenco = QDBusMessage::createMethodCall(fprint, percorso, fprintDispositivo,
                                                         QStringLiteral("ListEnrolledFingers"));
    // "" is the caller's own user.
    elenco << QString();
    const QDBusMessage dita = co_await _chiama(elenco);
    if (!vivo || dita.type() != QDBusMessage::ReplyMessage ||
        dita.arguments().value(0).toStringList().isEmpty())
        co_return QString();
    co_return percorso;
}

QCoro::Task<bool> VerificaLinux::_polkitPronto()
{
    QPointer<VerificaLinux> vivo(this);
    registraTipiPolkit();
    QDBusMessage domanda = QDBusMessage::createMethodCall(polkit, polkitPercorso, polkitAutorita,
                                                          QStringLiteral("CheckAuthorization"));
    // No interaction: polkit answers at once and nobody is asked.
    constexpr quint32 senzaInterazione = 0;
    domanda << QVariant::fromValue(soggetto()) << m_opzioni.azione
            << QVariant::fromValue(QMap<QString, QString>()) << senzaInterazione << QString();
    const QDBusMessage risposta = co_await _chiama(domanda, 5'000);
    if (!vivo)
        co_return false;
    // An error is no polkit, or our action not installed: it could not ask.
    const bool risponde =
        risposta.type() == QDBusMessage::ReplyMessage && risposta.signature() == QLatin1String("(bba{ss})");
    co_return risponde;
}

QCoro::Task<VerificaLinux::Esito> VerificaLinux::_impronta(QString motivo)
{
    QPointer<VerificaLinux> vivo(this);
    const QString percorso = co_await _lettore();
    if (!vivo)
        co_return Esito::assente;
    if (percorso.isEmpty())
        co_return Esito::nonDisponibile;
    const auto metodo = [&percorso](const QString& nome, const QVariantList& argomenti) {
        QDBusMessage m = QDBusMessage::createMethodCall(fprint, percorso, fprintDispositivo, nome);
        m.setArguments(argomenti);
        return m;
    };
    const QVariantList utente{QString()};
    QDBusMessage prendi = metodo(QStringLiteral("Claim"), utente);
    const QDBusMessage preso = co_await _chiama(prendi);
    if (!vivo)
        co_return Esito::assente;
    if (preso.type() != QDBusMessage::ReplyMessage) {
        qCInfo(logVerifica) << "lettore di impronte occupato:" << preso.errorName();
        co_return Esito::nonDisponibile;
    }
    Attesa<Lettura> fine;
    AscoltoImpronta ascolto(fine.risolutore());
    // Listening once the reader is ours (before that its signals are someone else's
    // check) and before it starts, so a quick answer is not missed. Only fprintd's
    // own signals reach the slot (the match names the service).
    m_bus.connect(fprint, percorso, fprintDispositivo, QStringLiteral("VerifyStatus"), &ascolto,
                  SLOT(stato(QDBusMessage)));
    Esito esito = Esito::assente;
    const QVariantList qualunque{QStringLiteral("any")};
    QDBusMessage avvia = metodo(QStringLiteral("VerifyStart"), qualunque);
    const QDBusMessage avviata = co_await _chiama(avvia);
    if (vivo && avviata.type() == QDBusMessage::ReplyMessage) {
        const Attesa<Lettura>::Risolutore risolvi = fine.risolutore();
        QTimer scadenza;
        scadenza.setSingleShot(true);
        QObject::connect(&scadenza, &QTimer::timeout, [risolvi] { risolvi(Lettura::scaduta); });
        scadenza.start(m_opzioni.attesaImpronta);
        _mostra(motivo, QStringLiteral("Appoggia il dito sul lettore di impronte."),
                [risolvi] { risolvi(Lettura::annullata); });
        const Lettura lettura = co_await fine;
        if (!vivo)
            co_return Esito::assente;
        _chiudi();
        // A reader that fails is no answer: the password is asked instead.
        esito = lettura == Lettura::corrisponde ? Esito::si
                : lettura == Lettura::guasto    ? Esito::nonDisponibile
                                                : Esito::no;
        // Stopped whatever the outcome; the reply is not waited for.
        m_bus.asyncCall(metodo(QStringLiteral("VerifyStop"), {}));
    }
    if (!vivo)
        co_return Esito::assente;
    // Released on every path once claimed: a reader left claimed locks the screen's own check out.
    m_bus.asyncCall(metodo(QStringLiteral("Release"), {}));
    co_return esito;
}

QCoro::Task<VerificaLinux::Esito> VerificaLinux::_password(QString motivo)
{
    QPointer<VerificaLinux> vivo(this);
    const QString annullamento = QStringLiteral("serrapasso-") + QString::number(::getpid()) + u'-' +
                                 QString::number(QDateTime::currentMSecsSinceEpoch());
    QDBusMessage domanda = QDBusMessage::createMethodCall(polkit, polkitPercorso, polkitAutorita,
                                                          QStringLiteral("CheckAuthorization"));
    constexpr quint32 interazionePermessa = 1;
    registraTipiPolkit();
    domanda << QVariant::fromValue(soggetto()) << m_opzioni.azione
            << QVariant::fromValue(QMap<QString, QString>()) << interazionePermessa << annullamento;
    const auto annulla = [bus = m_bus, annullamento] {
        QDBusMessage m = QDBusMessage::createMethodCall(polkit, polkitPercorso, polkitAutorita,
                                                        QStringLiteral("CancelCheckAuthorization"));
        m << annullamento;
        QDBusConnection(bus).asyncCall(m);
    };
    _mostra(motivo, QStringLiteral("Conferma con la password del tuo account nella finestra del sistema."),
            annulla);
    const QDBusMessage risposta =
        co_await _chiama(domanda, static_cast<int>(m_opzioni.attesaPassword.count()));
    if (!vivo)
        co_return Esito::assente;
    _chiudi();
    if (risposta.type() == QDBusMessage::ErrorMessage) {
        const QString errore = risposta.errorName();
        // Dismissed or timed out: the person did not confirm. Anything else: polkit cannot ask.
        if (errore == QLatin1String("org.freedesktop.PolicyKit1.Error.Cancelled")) {
            m_agente = true;
            co_return Esito::no;
        }
        if (errore == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
            annulla();
            m_agente = true;
            co_return Esito::no;
        }
        qCInfo(logVerifica) << "polkit non disponibile:" << errore << risposta.errorMessage();
        co_return Esito::assente;
    }
    bool autorizzato = false;
    bool sfida = false;
    // Read only an answer of polkit's own shape: anything else is a service that cannot answer.
    if (risposta.signature() != QLatin1String("(bba{ss})"))
        co_return Esito::assente;
    {
        const QDBusArgument a = risposta.arguments().at(0).value<QDBusArgument>();
        QMap<QString, QString> dettagli;
        a.beginStructure();
        a >> autorizzato >> sfida >> dettagli;
        a.endStructure();
    }
    // Not authorized, yet obtainable by asking: no agent was there to ask.
    m_agente = autorizzato || !sfida;
    if (autorizzato)
        co_return Esito::si;
    co_return sfida ? Esito::assente : Esito::no;
}

} // namespace serrapasso

#include "verifica_linux.moc"
