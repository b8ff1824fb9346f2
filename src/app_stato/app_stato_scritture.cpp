// The user's decisions on store and amend requests and on proposals.

#include "app_stato.h"

namespace serrapasso {

// Refusing goes straight to the engine, while approving first asks the person. False also covers a
// missing engine, a refused question and an application closed during the wait.
QCoro::Task<bool> AppStato::decidiStore(QString id, bool approva, std::optional<int> minuti)
{
    QPointer<AppStato> vivo(this);
    m_errore.reset();
    // The engine is found through the request's id, so the decision reaches the right group even
    // when another one is active.
    Motore* motore = _motorePer(gruppoDiStore(id), QStringLiteral("store: "));
    if (!motore)
        co_return false;
    if (approva) {
        // The request may already be gone, and the id then stands in for its name. The pointer is
        // used only to build the question, before any wait.
        const StoreInArrivo* s = motore->store().trova(id);
        const QString nome = s ? s->voce.nome : id;
        // Fifteen minutes ask for the fingerprint, because later saves then happen unasked; zero,
        // a negative number or none ask for a simple confirmation.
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
            // Only a refused fingerprint leaves a message; declining the simple question ends
            // without one.
            if (conMinuti)
                m_errore = QStringLiteral("permesso non dato: serve l'impronta");
            _notifica();
            co_return false;
        }
    }
    // Everything is captured by value, since the closure is handed on and must not refer to this
    // coroutine's locals.
    Decisione decisione = [motore, id, approva, minuti] { return motore->decidiStore(id, approva, minuti); };
    co_return co_await _decidiCon(std::move(decisione), QStringLiteral("store: "),
                                  QStringLiteral("un altro dispositivo aveva già risposto"));
}

// Works like decidiStore, except that changing an existing entry needs the fingerprint every time
// and has no timed permission.
QCoro::Task<bool> AppStato::decidiAmend(QString id, bool approva)
{
    QPointer<AppStato> vivo(this);
    m_errore.reset();
    Motore* motore = _motorePer(gruppoDiAmend(id), QStringLiteral("amend: "));
    if (!motore)
        co_return false;
    if (approva) {
        // As for stores, the name is copied into the question before the wait, and the pointer is
        // not used afterwards.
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
    Decisione decisione = [motore, id, approva] { return motore->decidiAmend(id, approva); };
    co_return co_await _decidiCon(std::move(decisione), QStringLiteral("amend: "),
                                  QStringLiteral("un altro dispositivo aveva già risposto"));
}

// Approving a proposal takes a simple confirmation, and refusing it asks nothing.
QCoro::Task<bool> AppStato::decidiProposta(QString id, bool approva)
{
    QPointer<AppStato> vivo(this);
    m_errore.reset();
    Motore* motore = _motorePer(gruppoDiProposta(id), QStringLiteral("proposta: "));
    if (!motore)
        co_return false;
    if (approva) {
        const bool ok = co_await _confermaUtente(QStringLiteral("Confermi le modifiche proposte al gruppo?"));
        // Saying no here only closes the question: the proposal is not rejected, and stays
        // undecided until this is called with approva false.
        if (!vivo || !ok)
            co_return false;
    }
    Decisione decisione = [motore, id, approva] { return motore->decidiProposta(id, approva); };
    co_return co_await _decidiCon(std::move(decisione), QStringLiteral("proposta: "),
                                  QStringLiteral("un altro dispositivo aveva già deciso"));
}

} // namespace serrapasso
