// The update check's schedule and its results, for the update row and the
// home's banners.

#include "app_stato.h"
#include "core/comune/errore.h"
#include "core/proto/json.h"

#include <QPointer>

namespace serrapasso {

namespace {

constexpr qint64 unGiorno = 86'400;

} // namespace

QString AppStato::chiaveRilasci() const
{
    const Json& v = membro(config(), "chiave_rilasci");
    return v.is_string() ? testoDi(v) : QStringLiteral(SERRAPASSO_CHIAVE_RILASCI);
}

qint64 AppStato::_interoDaConfig(const char* nome) const
{
    const Json& v = membro(config(), nome);
    return v.is_number_integer() ? v.get<qint64>() : 0;
}

void AppStato::avviaControlloAggiornamenti()
{
    if (chiaveRilasci().isEmpty())
        return;
    const auto controlla = [this] { _inSottofondo(controllaAggiornamenti(false), QString()); };
    m_timerAggiornamenti.disconnect(this);
    m_primoControllo.disconnect(this);
    connect(&m_timerAggiornamenti, &QTimer::timeout, this, controlla);
    connect(&m_primoControllo, &QTimer::timeout, this, controlla);
    m_timerAggiornamenti.start(intervalloAggiornamenti);
    m_primoControllo.setSingleShot(true);
    m_primoControllo.start(primoControlloAggiornamenti);
}

QCoro::Task<> AppStato::controllaAggiornamenti(bool adesso)
{
    QPointer<AppStato> vivo(this);
    const QString chiave = chiaveRilasci();
    const QString base = postino();
    if (chiave.isEmpty() || base.isEmpty() || m_gruppi.empty())
        co_return;
    if (!adesso && m_protocollo.adesso() - _interoDaConfig("aggiornamenti_controllato") < unGiorno)
        co_return;
    m_erroreAggiornamento.reset();
    _notifica();
    std::optional<QString> errore;
    try {
        Aggiornamenti aggiornamenti(m_protocollo, base, chiave, &m_rete);
        const Controllo c = co_await aggiornamenti.controlla(_interoDaConfig("manifest_visto"));
        if (!vivo || m_gruppi.empty())
            co_return;
        m_controllo = c;
        Json& config = m_gruppi.front()->config;
        config["aggiornamenti_controllato"] = m_protocollo.adesso();
        if (c.manifest && c.manifest->creato > _interoDaConfig("manifest_visto"))
            config["manifest_visto"] = c.manifest->creato;
        co_await _salvaConfig();
    } catch (const ErroreAggiornamento& e) {
        errore = e.messaggio();
    } catch (const std::exception& e) {
        // Unreachable relays are said only to whoever asked; the next tick tries again.
        if (adesso)
            errore = QStringLiteral("non riesco a controllare: ") + testoErrore(e);
    }
    if (!vivo)
        co_return;
    m_erroreAggiornamento = errore;
    _notifica();
}

} // namespace serrapasso
