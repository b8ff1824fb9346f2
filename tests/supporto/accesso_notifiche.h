#pragma once

#include "notifiche/notifiche.h"

namespace serrapasso {

template <> struct AccessoProve<Notifiche>
{
    // The clock the reminders read: a test stands at half a request's time.
    static void impostaOrologio(Notifiche& n, std::shared_ptr<const Orologio> orologio)
    {
        n.m_ora = std::move(orologio);
    }
    // The reminders' check the once-a-second wake-up runs, run now: the point
    // where a reminder would be shown.
    static void controllaPromemoria(Notifiche& n) { n._controllaPromemoria(); }
    // The unique name whose signals are taken: it changes once an owner change is handled.
    static QString proprietario(const Notifiche& n) { return n.m_proprietario; }
};

} // namespace serrapasso
