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
// alone), all enabled only with a relay address, the vault it names
// confirmed by the person (`vaultConfermato`, the address they said yes to)
// and nothing running.
struct ScelteConfigurazione
{
    bool entra = false;
    bool crea = false;
    bool creaPrincipale = false;
    bool abilitate = false;
};
ScelteConfigurazione scelteConfigurazione(const std::optional<InfoGruppo>& info, bool haPostino,
                                          bool occupato, const std::optional<QString>& vaultConfermato);

// The question on the vault the relay names, asked before any password is
// typed: the master password's hash goes there. None when the relay names
// no vault or the person already said yes to this address.
std::optional<QString> domandaVault(const std::optional<InfoGruppo>& info,
                                    const std::optional<QString>& vaultConfermato);

// The waiting block's text for a device waiting to be let in: where to pick
// its code, and the group's code to check first when it is known.
QString testoAttesa(bool collega, const QString& codice, const std::optional<QString>& codiceGruppo);

} // namespace serrapasso
