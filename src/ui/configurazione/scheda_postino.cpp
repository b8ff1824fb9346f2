/*
 * Turns what is known of a `postino` and its group into lines, available choices and a question,
 * without widgets or stored state. `schedaPostino` writes the lines, while `scelteConfigurazione`
 * decides the choices and, through `domandaVault`, holds them back until the group's vault is
 * confirmed. Texts from `info` pass through `testoSemplice` before they enter a line.
 */
#include "scheda_postino.h"

#include "app_stato/testo_semplice.h"

namespace serrapasso {

SchedaPostino schedaPostino(const std::optional<QString>& postino, const std::optional<InfoGruppo>& info)
{
    SchedaPostino s;
    if (!postino)
        return s;
    if (info) {
        // A group with a name but not yet created gets its name line in place of the advice to
        // wait, while its code line still uses the wording for a group to be created.
        const bool daCreare = info->versione && !info->creato;
        if (info->nome)
            s.righe << QStringLiteral("Gruppo «") + testoSemplice(*info->nome, 80) + QStringLiteral("»");
        else if (daCreare)
            s.righe << QStringLiteral(
                "Su questo postino il gruppo non c'è ancora: lo crea il titolare, dal suo primo "
                "dispositivo. Se non sei tu, aspetta che lo crei e poi premi di nuovo «Verifica».");
        if (info->codice) {
            const QString codice = testoSemplice(*info->codice, 40);
            if (daCreare)
                s.righe << QStringLiteral("Il postino aspetta il dispositivo con il codice ") + codice +
                               QStringLiteral(
                                   ": il gruppo si crea solo da lì (il codice di questo dispositivo è qui "
                                   "sotto).");
            else
                s.righe << QStringLiteral("Codice del gruppo: ") + codice +
                               QStringLiteral(". Chi ti ha invitato lo vede nella richiesta di abbinamento.");
        }
        if (info->vault)
            s.righe << QStringLiteral("Vault: ") + testoSemplice(*info->vault, 200);
        if (!info->genesi && !info->versione)
            s.righe << QStringLiteral(
                "Questo postino non dice chi è (versione di prima della 0.3.0): puoi continuare.");
    }
    // Reached without `info`, or when it yields no line, such as a created group with `genesi` but
    // no name, code or vault.
    if (s.righe.isEmpty()) {
        s.righe << QStringLiteral("Postino: ") + testoSemplice(*postino, 200);
        s.soloIndirizzo = true;
    }
    return s;
}

ScelteConfigurazione scelteConfigurazione(const std::optional<InfoGruppo>& info, bool haPostino,
                                          bool occupato, const std::optional<QString>& vaultConfermato)
{
    ScelteConfigurazione s;
    s.entra = !info || info->siEntra();
    s.crea = !info || info->daCreare();
    // Without `info` both choices are offered, so `crea` is not the main one; it is only when
    // `entra` is ruled out.
    s.creaPrincipale = s.crea && !s.entra;
    s.abilitate = haPostino && !occupato && !domandaVault(info, vaultConfermato);
    return s;
}

std::optional<QString> domandaVault(const std::optional<InfoGruppo>& info,
                                    const std::optional<QString>& vaultConfermato)
{
    // An empty `vaultConfermato` never equals a vault that is present, so the question stays until
    // that very vault is confirmed: with "a" confirmed and "b" in `info`, it is asked again.
    if (!info || !info->vault || info->vault == vaultConfermato)
        return std::nullopt;
    return QStringLiteral("Il vault del gruppo è ") + testoSemplice(*info->vault, 200) +
           QStringLiteral(": è quello della tua organizzazione?");
}

QString testoAttesa(bool collega, const QString& codice, const std::optional<QString>& codiceGruppo)
{
    // The code first, where a line break cannot split it; the rest after.
    QString testo = QStringLiteral("Sul dispositivo scegli il codice ") + codice + QStringLiteral(". ");
    testo += collega
                 ? QStringLiteral("La richiesta, con tre codici, arriva a chi ti ha aggiunto (o a un tuo "
                                  "dispositivo già nel gruppo): ditegli quale scegliere, per telefono o di "
                                  "persona.")
                 : QStringLiteral("La richiesta, con tre codici, arriva ai dispositivi già nel gruppo.");
    if (codiceGruppo)
        testo += QStringLiteral(" Prima controlla che lì il codice del gruppo sia quello qui sopra: se è "
                                "diverso, non scegliere nulla.");
    return testo;
}

} // namespace serrapasso
