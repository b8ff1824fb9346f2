/*
 * Runs an engine's life around its connection: loading the stored state, then repeating ledger
 * sync, socket session and back-off until the engine is destroyed. The loop sleeps inside Attesa
 * waits, and the socket's signals, a timer or the destructor resolve them. Frames and the vault
 * refresh run beside it as separate coroutines that report their own failures as events. Since the
 * engine can be deleted during a wait, the coroutines here that catch errors hold a QPointer to it
 * and test it before touching members again.
 */
#include "motore.h"

#include "core/comune/attesa.h"
#include "core/comune/pausa.h"
#include "core/comune/testi_errore.h"
#include "core/proto/errore_protocollo.h"
#include "core/proto/limiti_richiesta.h"
#include "core/vault/errore_vault.h"

#include <chrono>
#include <QCoroTimer>
#include <QWebSocket>

namespace serrapasso {

// m_canale and m_stato are built from m_protocollo, and m_stato from m_genesi as well, so those
// two members must stay declared ahead of them in the class.
Motore::Motore(const Archivio* archivio, std::optional<QString> genesi, const Firmatario* io,
               QString nomeDispositivo, QString postino, Protocollo protocollo, Vault* vault,
               QObject* genitore)
    : QObject(genitore)
    , m_protocollo(std::move(protocollo))
    , m_archivio(archivio)
    , m_genesi(std::move(genesi))
    , m_io(io)
    , m_nome(std::move(nomeDispositivo))
    , m_vault(vault)
    , m_canale(std::move(postino), m_protocollo, io)
    , m_stato(m_protocollo, m_genesi)
    , m_caso(QRandomGenerator::global())
{
    qRegisterMetaType<EventoCondiviso>();
}

Motore::~Motore()
{
    // The connection loop waits on the socket, and a wait nobody ends keeps its
    // coroutine frames for ever: end it now, while it can still read m_spento.
    m_spento = true;
    if (m_fermaSocket)
        m_fermaSocket();
    if (m_fermaPausa)
        std::exchange(m_fermaPausa, nullptr)();
    // Deleted here rather than left to QObject's child cleanup, which would run after the engine's
    // own members are gone.
    if (m_socket)
        delete m_socket.data();
}

QString Motore::piattaforma()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_ANDROID)
    return QStringLiteral("android");
#else
    return QStringLiteral("linux");
#endif
}

QCoro::Task<> Motore::avvia()
{
    // Awaited before the loop starts, so the first sync builds on the stored ledger. The loop
    // itself is not awaited: avvia goes on once it first suspends.
    co_await caricaDaArchivio();
    _cicloCollegamento();
    m_timerVault =
        m_sveglie->ogni(std::chrono::seconds(secondiAggiornaVault), [this] { _aggiornaVaultSegnalando(); });
}

std::optional<QString> Motore::miaEmail() const
{
    // The person is found through this device's public key in the ledger, so there is no address
    // until the ledger ties the key to someone.
    if (const Persona* p = m_stato.personaDi(m_io->pub()))
        return p->email;
    return std::nullopt;
}

bool Motore::sonoTitolare() const
{
    const auto email = miaEmail();
    return email && m_stato.eTitolare(*email);
}

bool Motore::nelGruppo() const
{
    return m_stato.dispositivi().contiene(m_io->pub());
}

void Motore::_emetti(Evento evento)
{
    Q_EMIT this->evento(std::make_shared<const Evento>(std::move(evento)));
}

QCoro::Task<> Motore::_cicloCollegamento()
{
    QPointer<Motore> vivo(this);
    // Repeated failures wait 2, 4, 8, 16, 32 and then 60, as attesaMassima cuts 64; pausaConScarto
    // spreads each value. A session that opened and later closed sets it back to 2.
    int attesa = 2;
    for (;;) {
        try {
            co_await sincronizzaRegistro();
            if (!vivo)
                co_return;
            co_await _collegati();
            if (!vivo || m_spento)
                co_return;
            attesa = 2;
        } catch (const std::exception& e) {
            if (!vivo)
                co_return;
            _emetti(EvErrore{QStringLiteral("collegamento al postino: ") + testoErrore(e)});
        }
        // Reached after an orderly close as well as after an exception, so both are shown as
        // disconnected and both back off.
        m_collegato = false;
        _emetti(EvStato{});
        // The back-off is a wait the destructor can end, like the socket's.
        Attesa<bool> pausa;
        const Attesa<bool>::Risolutore sveglia = pausa.risolutore();
        const std::unique_ptr<Sveglia> timer =
            m_sveglie->dopo(pausaConScarto(attesa, *m_caso), [sveglia] { sveglia(true); });
        // False tells the destructor's wake-up from the timer's true; the loop reads it from its
        // own frame, without needing the engine.
        m_fermaPausa = [sveglia] { sveglia.subito(false); };
        const bool dormito = co_await pausa;
        if (!dormito)
            co_return; // ended by the destructor: nothing of this engine to touch
        if (!vivo || m_spento)
            co_return;
        m_fermaPausa = nullptr;
        attesa = std::min(std::max(2 * attesa, 2), attesaMassima);
    }
}

QCoro::Task<> Motore::_collegati()
{
    QPointer<Motore> vivo(this);
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // The relay keeps its pushes within this; a relay that sends more is cut off, not buffered.
    socket->setMaxAllowedIncomingMessageSize(messaggioDispositivoMassimo);
    socket->setMaxAllowedIncomingFrameSize(messaggioDispositivoMassimo);
    m_socket = socket;
    // Connected before opening: the challenge can be the very first frame.
    connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& testo) { _frame(testo); });
    Attesa<bool> aperto;
    Attesa<bool> chiuso;
    const auto apri = aperto.risolutore();
    const auto chiudi = chiuso.risolutore();
    connect(socket, &QWebSocket::connected, socket, [apri] { apri(true); });
    // A socket that closes before opening must end both waits, or the loop would stay on aperto.
    // After a successful opening this settles aperto a second time, which therefore has to be
    // harmless.
    connect(socket, &QWebSocket::disconnected, socket, [apri, chiudi] {
        apri(false);
        chiudi(true);
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket, [apri, chiudi] {
        apri(false);
        chiudi(true);
    });
    m_fermaSocket = [apri, chiudi] {
        apri.subito(false);
        chiudi.subito(true);
    };
    socket->open(QUrl(m_canale.indirizzoSocket()));

    const bool ok = co_await aperto;
    if (!vivo || m_spento)
        co_return;
    if (!ok) {
        const QString perche = QStringLiteral("postino non raggiungibile: ") + testoSocket(socket->error());
        socket->deleteLater();
        // Caught by _cicloCollegamento, which reports it and backs off.
        throw ErroreProtocollo(perche);
    }
    m_ping = m_sveglie->ogni(std::chrono::seconds(secondiPing), [this] { _ping(); });
    // The coroutine rests here for the whole session while _frame handles what arrives.
    co_await chiuso;
    if (!vivo || m_spento)
        co_return;
    m_ping.reset();
    socket->deleteLater();
}

void Motore::_ping()
{
    if (m_socket)
        m_socket->sendTextMessage(QStringLiteral("{\"tipo\":\"ping\"}"));
}

// The text is taken by value because the handler can still be waiting after the signal's argument
// is gone.
QCoro::Task<> Motore::_frame(QString testo)
{
    QPointer<Motore> vivo(this);
    try {
        Json messaggio = leggiJson(testo.toUtf8());
        if (!messaggio.is_object())
            throw ErroreProtocollo(QStringLiteral("messaggio del postino non è un oggetto JSON"));
        co_await _messaggio(std::move(messaggio));
    } catch (const std::exception& e) {
        if (vivo)
            _emetti(EvErrore{testoErrore(e)});
    }
}

// The timer drops the returned task, so a failure has to be caught here to be seen at all.
QCoro::Task<> Motore::_aggiornaVaultSegnalando()
{
    QPointer<Motore> vivo(this);
    try {
        co_await aggiornaVault();
    } catch (const std::exception& e) {
        if (vivo)
            _emetti(EvErrore{QStringLiteral("vault: ") + testoErrore(e)});
    }
}

} // namespace serrapasso
