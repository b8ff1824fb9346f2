// The user's decisions on store and amend requests and on proposals.

#include "app_stato.h"

namespace serrapasso {

QCoro::Task<bool> AppStato::decidiStore(QString id, bool approva, std::optional<int> minuti)
{
    QPointer<AppStato> vivo(this);
    m_errore.reset();
    GruppoApp* g = gruppoDiStore(id);
    if (!g)
        g = attivo();
    if (!g || !g->motore) {
        m_errore = QStringLiteral("store: nessun gruppo attivo con il motore avviato");
        _notifica();
        co_return false;
    }
    Motore* motore = g->motore.get();
    if (approva) {
        const StoreInArrivo* s = motore->store().trova(id);
        const QString nome = s ? s->voce.nome : id;
        const bool conMinuti = minuti && *minuti > 0;
        QString domanda = QStringLiteral("Salvi «") + nome + QStringLiteral("» nel vault?");
        if (conMinuti)
            domanda = QStringLiteral("Salvi «") + nome + QStringLiteral("» e per ") +
                      QString::number(*minuti) +
                      QStringLiteral(" minuti lasci che questa sessione salvi da sola in «") +
                      (s ? s->raccolta : QString()) + QStringLiteral("»?");
        bool ok = false;
        if (conMinuti)
            ok = co_await _impronta(std::move(domanda), true);
        else
            ok = co_await _confermaUtente(std::move(domanda));
        if (!vivo)
            co_return false;
        if (!ok) {
            if (conMinuti)
                m_errore = QStringLiteral("permesso non dato: serve l'impronta");
            _notifica();
            co_return false;
        }
    }
    bool esito = false;
    try {
        esito = co_await motore->decidiStore(id, approva, minuti);
        if (vivo && !esito)
            m_errore = QStringLiteral("un altro dispositivo aveva già risposto");
    } catch (const std::exception& e) {
        if (vivo)
            m_errore = QStringLiteral("store: ") + testoErrore(e);
    }
    if (!vivo)
        co_return false;
    _notifica();
    co_return esito;
}

QCoro::Task<bool> AppStato::decidiAmend(QString id, bool approva)
{
    QPointer<AppStato> vivo(this);
    m_errore.reset();
    GruppoApp* g = gruppoDiAmend(id);
    if (!g)
        g = attivo();
    if (!g || !g->motore) {
        m_errore = QStringLiteral("amend: nessun gruppo attivo con il motore avviato");
        _notifica();
        co_return false;
    }
    Motore* motore = g->motore.get();
    if (approva) {
        const AmendInArrivo* a = motore->amend().trova(id);
        QString domanda =
            QStringLiteral("Modifichi «") + (a ? a->modifica.nome : id) + QStringLiteral("» nel vault?");
        const bool ok = co_await _impronta(std::move(domanda), true);
        if (!vivo)
            co_return false;
        if (!ok) {
            m_errore = QStringLiteral("modifica non fatta: serve l'impronta");
            _notifica();
            co_return false;
        }
    }
    bool esito = false;
    try {
        esito = co_await motore->decidiAmend(id, approva);
        if (vivo && !esito)
            m_errore = QStringLiteral("un altro dispositivo aveva già risposto");
    } catch (const std::exception& e) {
        if (vivo)
            m_errore = QStringLiteral("amend: ") + testoErrore(e);
    }
    if (!vivo)
        co_return false;
    _notifica();
    co_return esito;
}

QCoro::Task<bool> AppStato::decidiProposta(QString id, bool approva)
{
    QPointer<AppStato> vivo(this);
    m_errore.reset();
    GruppoApp* g = gruppoDiProposta(id);
    if (!g)
        g = attivo();
    if (!g || !g->motore) {
        m_errore = QStringLiteral("proposta: nessun gruppo attivo con il motore avviato");
        _notifica();
        co_return false;
    }
    Motore* motore = g->motore.get();
    if (approva) {
        const bool ok = co_await _confermaUtente(QStringLiteral("Confermi le modifiche proposte al gruppo?"));
        if (!vivo || !ok)
            co_return false;
    }
    bool esito = false;
    try {
        esito = co_await motore->decidiProposta(id, approva);
        if (vivo && !esito)
            m_errore = QStringLiteral("un altro dispositivo aveva già deciso");
    } catch (const std::exception& e) {
        if (vivo)
            m_errore = QStringLiteral("proposta: ") + testoErrore(e);
    }
    if (!vivo)
        co_return false;
    _notifica();
    co_return esito;
}

} // namespace serrapasso
