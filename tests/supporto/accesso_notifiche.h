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
};

} // namespace serrapasso
