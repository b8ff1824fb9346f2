// The update check's schedule and its results, for the update row and the
// home's banners.

#include "app_stato.h"
#include "core/aggiornamenti/cartella_scaricamenti.h"
#include "core/comune/errore.h"
#include "core/proto/json.h"

#include <cmath>
#include <QPointer>

namespace serrapasso {

namespace {

// In seconds, like the stored check time it is compared with: an unasked check exactly 86400
// seconds after the last success runs, one at 86399 is skipped.
constexpr qint64 unGiorno = 86'400;

} // namespace

QString AppStato::chiaveRilasci() const
{
    const Json& v = membro(config(), "chiave_rilasci");
    // A stored empty string still counts as a string, so it turns the checks off instead of
    // falling back to the built-in key.
    return v.is_string() ? testoDi(v) : QStringLiteral(SERRAPASSO_CHIAVE_RILASCI);
}

qint64 AppStato::_interoDaConfig(const char* nome) const
{
    const Json& v = membro(config(), nome);
    // A missing or non-integer setting reads as 0, which makes the last check look long past and
    // lets a first check through.
    return v.is_number_integer() ? v.get<qint64>() : 0;
}

void AppStato::avviaControlloAggiornamenti()
{
    if (chiaveRilasci().isEmpty())
        return;
    const auto controlla = [this] { _inSottofondo(controllaAggiornamenti(false), QString()); };
    // Dropping the earlier connections keeps a second call from running two checks per tick.
    m_timerAggiornamenti.disconnect(this);
    m_primoControllo.disconnect(this);
    connect(&m_timerAggiornamenti, &QTimer::timeout, this, controlla);
    connect(&m_primoControllo, &QTimer::timeout, this, controlla);
    // Ticks come more often than the daily limit so that a failed check, which stores no time, is
    // retried at the next one. With the defaults, a success about 20 s after start skips the ticks
    // at 6, 12, 18 and 24 h; the one at 30 h checks again.
    m_timerAggiornamenti.start(intervalloAggiornamenti);
    m_primoControllo.setSingleShot(true);
    m_primoControllo.start(primoControlloAggiornamenti);
}

QCoro::Task<> AppStato::controllaAggiornamenti(bool adesso)
{
    // This object may be destroyed while the coroutine is suspended, so members are touched after
    // an await only once this pointer is tested.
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
        // Groups can be dropped during the wait, and front() below needs at least one.
        if (!vivo || m_gruppi.empty())
            co_return;
        m_controllo = c;
        // Kept with the result so that a later download uses the relay this manifest came from,
        // even if the active group has changed.
        m_baseControllo = base;
        Json& config = m_gruppi.front()->config;
        config["aggiornamenti_controllato"] = m_protocollo.adesso();
        // The stored value only grows: with 100 stored, a manifest created at 90 leaves it and one
        // at 120 replaces it.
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

bool AppStato::puoInstallare() const
{
    return m_opzioni.installazione && m_opzioni.installazione->puoInstallare();
}

void AppStato::_avanzamento(qint64 ricevuti, qint64 totali)
{
    // An unknown total counts as no progress and avoids dividing by zero. From 0.50, a step to
    // 0.51 is dropped and one to 0.53 is shown; completion always passes.
    const double f = totali > 0 ? static_cast<double>(ricevuti) / static_cast<double>(totali) : 0.0;
    // Small steps are dropped: observers redraw on each change.
    if (m_progresso && std::abs(f - *m_progresso) <= 0.02 && f < 1.0)
        return;
    m_progresso = f;
    _notifica();
}

QCoro::Task<> AppStato::installaAggiornamento()
{
    QPointer<AppStato> vivo(this);
    if (!m_controllo || m_controllo->esito != Controllo::Esito::cePiuNuova || !m_controllo->manifest)
        throw ErroreAggiornamento(QStringLiteral("non c'è niente da installare"));
    if (m_installando)
        co_return;
    if (!puoInstallare())
        throw ErroreAggiornamento(QStringLiteral("permesso-installazione"));
    // Set before the first suspension, so a second call made during the download returns early.
    m_installando = true;
    m_erroreAggiornamento.reset();
    m_progresso = 0.0;
    _notifica();
    // A copy, because a check ending during the download may replace m_controllo.
    const Manifest manifest = *m_controllo->manifest;
    InstallazioneAggiornamento* installazione = m_opzioni.installazione;
    std::exception_ptr errore;
    try {
        Aggiornamenti aggiornamenti(m_protocollo, m_baseControllo, chiaveRilasci(), &m_rete);
        Aggiornamenti::Avanzamento avanza = [this, vivo](qint64 ricevuti, qint64 totali) {
            if (vivo)
                _avanzamento(ricevuti, totali);
        };
        const QString cartella = m_opzioni.cartellaScaricamenti.isEmpty() ? cartellaScaricamenti()
                                                                          : m_opzioni.cartellaScaricamenti;
        const QString file = co_await aggiornamenti.scarica(manifest, std::move(avanza), cartella);
        if (vivo) {
            // No fraction is shown while installing; installando() stays true until the end.
            m_progresso.reset();
            _notifica();
        }
        co_await installazione->installa(file, manifest.versione);
    } catch (const ErroreAggiornamento& e) {
        if (vivo)
            m_erroreAggiornamento = e.messaggio();
        // Held until the running state is cleared below, then raised again to the caller even if
        // this object is gone.
        errore = std::current_exception();
    } catch (...) {
        errore = std::current_exception();
    }
    if (vivo) {
        m_installando = false;
        m_progresso.reset();
        _notifica();
    }
    if (errore)
        std::rethrow_exception(errore);
}

} // namespace serrapasso
