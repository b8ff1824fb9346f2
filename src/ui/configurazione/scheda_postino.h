#pragma once

#include "app_stato/info_gruppo.h"

#include <optional>
#include <QStringList>

namespace serrapasso {

// What the set-up screen shows and offers after the relay's answer, without widgets.

// The relay card: nothing without a relay address; the lines the relay's
// last answer gives; or, before any answer in this run, one line naming it.
struct SchedaPostino
{
    QStringList righe;
    bool soloIndirizzo = false; // the single centred "Postino: …" line
};
SchedaPostino schedaPostino(const std::optional<QString>& postino, const std::optional<InfoGruppo>& info);

// The choices: the two join buttons, the create button (the main one when
// alone), all enabled only with a relay address and nothing running.
struct ScelteConfigurazione
{
    bool entra = false;
    bool crea = false;
    bool creaPrincipale = false;
    bool abilitate = false;
};
ScelteConfigurazione scelteConfigurazione(const std::optional<InfoGruppo>& info, bool haPostino,
                                          bool occupato);

} // namespace serrapasso
