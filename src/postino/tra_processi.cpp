#include "tra_processi.h"

#include <QDateTime>

namespace serrapasso {

namespace {

constexpr int battitoMs = 2000;
// A process not seen for this long is gone: a crash leaves its row behind.
constexpr qint64 assenzaSecondi = 10;
constexpr qsizetype notaMassima = 200; // the payloads we send are ids of at most 64 characters

qint64 oraSecondi()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

TraProcessi::TraProcessi(ArchivioPostino& archivio, QString processo, QObject* genitore)
    : QObject(genitore)
    , m_archivio(archivio)
    , m_processo(std::move(processo))
    , m_canale(QStringLiteral("postino_") + archivio.istanza())
{
    QSqlDriver* driver = m_archivio.driver();
    if (!driver->subscribeToNotification(m_canale))
        throw std::runtime_error("PostgreSQL non accetta LISTEN sul canale " + m_canale.toStdString());
    connect(driver, &QSqlDriver::notification, this, &TraProcessi::ricevuto);
    // LISTEN belongs to a connection: a new one listens again.
    m_riapertura = m_archivio.allaRiapertura([this] {
        if (!m_archivio.driver()->subscribeToNotification(m_canale))
            throw std::runtime_error("PostgreSQL non accetta LISTEN sul canale " + m_canale.toStdString());
    });
    battito();
    // Those that were alone start sending notes now, not at their next beat.
    notifica(Cosa::Presenza, m_processo.left(100));
    connect(&m_battito, &QTimer::timeout, this, &TraProcessi::battito);
    m_battito.start(battitoMs);
}

TraProcessi::~TraProcessi()
{
    m_archivio.togliRiapertura(m_riapertura);
    try {
        m_archivio.esegui(QStringLiteral("DELETE FROM presenze WHERE processo = ?"), {m_processo});
        m_archivio.driver()->unsubscribeFromNotification(m_canale);
    } catch (const std::exception& e) {
        qWarning("postino: uscita dalle presenze non riuscita: %s", e.what());
    }
}

void TraProcessi::battito()
{
    try {
        const qint64 adesso = oraSecondi();
        m_archivio.esegui(QStringLiteral("INSERT INTO presenze (processo, visto) VALUES (?, ?)"
                                         " ON CONFLICT (processo) DO UPDATE SET visto = excluded.visto"),
                          {m_processo, adesso});
        m_archivio.esegui(QStringLiteral("DELETE FROM presenze WHERE visto < ?"),
                          {adesso - 6 * assenzaSecondi});
        m_soloIo = presenti() == QStringList{m_processo};
    } catch (const std::exception& e) {
        // Unsure who else is there: keep sending notes.
        m_soloIo = false;
        qWarning("postino: presenze non aggiornate: %s", e.what());
    }
}

QStringList TraProcessi::presenti()
{
    QStringList chi;
    for (const QVariantMap& r :
         m_archivio.righe(QStringLiteral("SELECT processo FROM presenze WHERE visto >= ? ORDER BY processo"),
                          {oraSecondi() - assenzaSecondi}))
        chi.append(r.value(QStringLiteral("processo")).toString());
    return chi;
}

void TraProcessi::manda(Cosa cosa, const QString& valore)
{
    // A process that joins announces itself at once; a note it missed before
    // that costs nothing, as it reads the database at every call.
    if (!m_soloIo)
        notifica(cosa, valore);
}

void TraProcessi::notifica(Cosa cosa, const QString& valore)
{
    try {
        const QString nota = QChar::fromLatin1(static_cast<char>(cosa)) + valore;
        m_archivio.riga(QStringLiteral("SELECT pg_notify(?, ?)"), {m_canale, nota});
    } catch (const std::exception& e) {
        qWarning("postino: nota agli altri processi non mandata: %s", e.what());
    }
}

void TraProcessi::ricevuto(const QString& nome, QSqlDriver::NotificationSource origine,
                           const QVariant& contenuto)
{
    if (nome != m_canale || origine == QSqlDriver::SelfSource)
        return;
    // Only our processes can NOTIFY on this database, but a note is read as if anyone could.
    const QString nota = contenuto.toString();
    if (nota.isEmpty() || nota.size() > notaMassima)
        return;
    const char c = nota.front().toLatin1();
    if (c == static_cast<char>(Cosa::Presenza)) {
        m_soloIo = false;
        return;
    }
    for (const Cosa cosa : {Cosa::Registro, Cosa::Pendente, Cosa::Esito, Cosa::Abbinamento, Cosa::Storico})
        if (c == static_cast<char>(cosa)) {
            Q_EMIT arrivato(cosa, nota.mid(1));
            return;
        }
}

} // namespace serrapasso
