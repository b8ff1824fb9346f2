#pragma once

#include "app_stato/app_stato.h"

namespace serrapasso {

template <> struct AccessoProve<AppStato>
{
    static QCoro::Task<bool> confermaUtente(AppStato& app, QString motivo)
    {
        return app._confermaUtente(std::move(motivo));
    }
};

} // namespace serrapasso
