#pragma once

#include "app_stato/app_stato.h"

namespace serrapasso {

template <> struct AccessoProve<AppStato>
{
    static QCoro::Task<bool> confermaUtente(AppStato& app, QString motivo)
    {
        return app._confermaUtente(std::move(motivo));
    }
    // The settings as the archive keeps them (the first group's "config"), saved.
    static QCoro::Task<> impostaConfig(AppStato& app, const char* nome, Json valore)
    {
        app.m_gruppi.front()->config[nome] = std::move(valore);
        return app._salvaConfig();
    }
    static const Json& config(const AppStato& app) { return app.config(); }
    // The update check's schedule: the first check, then the interval's ticks.
    static const QTimer& primoControllo(const AppStato& app) { return app.m_primoControllo; }
    static const QTimer& ticchettio(const AppStato& app) { return app.m_timerAggiornamenti; }
    // The update check's outcome as if a check had just ended so.
    static void impostaControllo(AppStato& app, std::optional<Controllo> controllo,
                                 std::optional<QString> errore)
    {
        app.m_controllo = std::move(controllo);
        app.m_erroreAggiornamento = std::move(errore);
        app._notifica();
    }
};

} // namespace serrapasso
