#include "scheda_postino.h"

#include "app_stato/testo_semplice.h"

namespace serrapasso {

SchedaPostino schedaPostino(const std::optional<QString>& postino, const std::optional<InfoGruppo>& info)
{
    SchedaPostino s;
    if (!postino)
        return s;
    if (info) {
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
                s.righe << QStringLiteral("Codice della genesi: ") + codice +
                               QStringLiteral(
                                   ". Confrontalo con chi ti ha invitato (lo vede nelle impostazioni).");
        }
        if (info->vault)
            s.righe << QStringLiteral("Vault: ") + testoSemplice(*info->vault, 200);
        if (!info->genesi && !info->versione)
            s.righe << QStringLiteral(
                "Questo postino non dice chi è (versione di prima della 0.3.0): puoi continuare.");
    }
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
    s.creaPrincipale = s.crea && !s.entra;
    s.abilitate = haPostino && !occupato && !domandaVault(info, vaultConfermato);
    return s;
}

std::optional<QString> domandaVault(const std::optional<InfoGruppo>& info,
                                    const std::optional<QString>& vaultConfermato)
{
    if (!info || !info->vault || info->vault == vaultConfermato)
        return std::nullopt;
    return QStringLiteral("Il vault del gruppo è ") + testoSemplice(*info->vault, 200) +
           QStringLiteral(": è quello della tua organizzazione?");
}

QString testoAttesa(bool collega, const QString& codice, const std::optional<QString>& codiceGruppo)
{
    QString testo = collega
                        ? QStringLiteral("Chi ti ha aggiunto (o un tuo dispositivo già nel gruppo) riceve "
                                         "la richiesta, con tre codici: ditevi per telefono o di persona "
                                         "quale scegliere. ")
                        : QStringLiteral("Su un dispositivo già nel gruppo arriva la richiesta, con tre "
                                         "codici. ");
    testo += QStringLiteral("Sul dispositivo scegli il codice ") + codice + u'.';
    if (codiceGruppo)
        testo += QStringLiteral(" Prima controlla che la richiesta lì mostri il codice del gruppo ") +
                 *codiceGruppo + QStringLiteral(": se è diverso, non scegliere nulla.");
    return testo;
}

} // namespace serrapasso
