/*
 * Turns the group's state into what the permissions section shows: grants with their texts, limit
 * rows and the wording of times and limits. These functions keep no state of their own apart from
 * constant tables, and the current time is passed in. permessiVisibili picks the grants this
 * person could approve, and its result also feeds righeLimiti, which adds the items that have a
 * limit or lie in an open vault. The table in scelteLimite is shared by the check, the display
 * text and the drop-down.
 */
#include "vista_permessi.h"

#include "app_stato/nomi_visibili.h"
#include "app_stato/testo_semplice.h"
#include "core/stato/stato.h"
#include "core/vault/voce.h"

#include <algorithm>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

namespace serrapasso {

namespace {

constexpr qsizetype massimoVoce = 120;

QString dueCifre(int n)
{
    // 7 becomes "07", while 12 stays "12".
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Who owns the device that signed the grant, as the group names them.
QString datoDa(const Stato& stato, const Permesso& p)
{
    const Dispositivo* d = stato.dispositivi().trova(p.chiave);
    // A key that matches no device, or a device without a person, shows as "?" and the grant is
    // still listed.
    if (!d || d->persona.isEmpty())
        return QStringLiteral("?");
    return nomePersona(stato, d->persona);
}

} // namespace

QString descrizioneModo(const Permesso& permesso)
{
    QString testo = permesso.perToken() ? QStringLiteral("chi ha il token") : QStringLiteral("una sessione");
    if (!permesso.scade)
        return testo + QStringLiteral(", sempre");
    // The time is local. A token grant ending at 9:05 on 3 April reads "chi ha il token, fino alle
    // 09:05 del 3/4"; the year is not shown.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(*permesso.scade);
    const QDate giorno = t.date();
    return testo + QStringLiteral(", fino alle ") + dueCifre(t.time().hour()) + u':' +
           dueCifre(t.time().minute()) + QStringLiteral(" del ") + QString::number(giorno.day()) + u'/' +
           QString::number(giorno.month());
}

QList<VocePermesso> permessiVisibili(const Stato& stato, const std::optional<QString>& email)
{
    QList<VocePermesso> voci;
    // Without an email there is nobody to check approval rights for, so no grant is listed.
    if (!email)
        return voci;
    for (const Permesso* p : stato.permessiAttivi()) {
        // Store grants and ordinary ones are checked by different rules, so a person may see one
        // kind and not the other for the same item.
        const bool puo =
            p->store() ? stato.puoApprovareStore(*email, p->voce) : stato.puoApprovare(*email, p->voce);
        if (!puo)
            continue;
        VocePermesso v;
        v.id = p->id;
        v.voce = p->voce;
        v.store = p->store();
        v.perToken = p->perToken();
        v.scade = p->scade;
        v.icona = v.store      ? QStringLiteral("salva")
                  : v.perToken ? QStringLiteral("chiave")
                               : QStringLiteral("terminale");
        v.titolo = v.store ? QStringLiteral("store in «") + testoSemplice(p->voce, massimoVoce) +
                                 QStringLiteral("» (voci nuove, senza un tocco a voce)")
                           : testoSemplice(p->voce, massimoVoce);
        // The newline is written even when motivo is absent: the section inserts the countdown
        // just before it.
        v.sottotitolo = nomeHost(stato, p->host) + QStringLiteral(" · ") + descrizioneModo(*p) +
                        QStringLiteral(" · dato da ") + datoDa(stato, *p) + u'\n' +
                        testoSemplice(p->motivo.value_or(QString()));
        voci.append(std::move(v));
    }
    // The stable sort keeps grants on the same item in the order permessiAttivi gave them, so rows
    // do not swap places between redraws for want of a tie-break.
    std::stable_sort(voci.begin(), voci.end(),
                     [](const VocePermesso& a, const VocePermesso& b) { return a.voce < b.voce; });
    return voci;
}

QString tempoRestante(qint64 scade, qint64 adesso)
{
    // Both times are in seconds and the smaller unit is cut, not rounded: 65 left gives "ancora
    // 1:05", 7199 gives "ancora 1 h 59 min" and 90000 gives "ancora 1 g 1 h". Zero already counts
    // as "scaduto".
    const qint64 resta = scade - adesso;
    if (resta <= 0)
        return QStringLiteral("scaduto");
    if (resta < 3600)
        return QStringLiteral("ancora ") + QString::number(resta / 60) + u':' +
               dueCifre(static_cast<int>(resta % 60));
    if (resta < 86400)
        return QStringLiteral("ancora ") + QString::number(resta / 3600) + QStringLiteral(" h ") +
               dueCifre(static_cast<int>(resta % 3600 / 60)) + QStringLiteral(" min");
    return QStringLiteral("ancora ") + QString::number(resta / 86400) + QStringLiteral(" g ") +
           QString::number(resta % 86400 / 3600) + QStringLiteral(" h");
}

QString corpoRevoca(bool perToken)
{
    return QStringLiteral("Da subito ") +
           (perToken ? QStringLiteral("chi ha il token") : QStringLiteral("quella sessione")) +
           QStringLiteral(" dovrà chiedere di nuovo. Per esserne certi al 100% si cambia anche la chiave.");
}

const QList<SceltaLimite>& scelteLimite()
{
    // Each entry pairs the text shown with the value stored. The order is that of the drop-down,
    // and the delegate compares its count with this size to spot an extra entry. Changing a stored
    // value would make limits already saved under it count as unknown.
    static const QList<SceltaLimite> scelte{
        {QStringLiteral("solo una volta"), QStringLiteral("una-volta")},
        {QStringLiteral("fino a 15 min"), QStringLiteral("minuti:15")},
        {QStringLiteral("fino a 1 ora"), QStringLiteral("minuti:60")},
        {QStringLiteral("fino a 4 ore"), QStringLiteral("minuti:240")},
        {QStringLiteral("sessione sempre"), QStringLiteral("sessione-sempre")},
        {QStringLiteral("tutto"), QStringLiteral("sempre")},
    };
    return scelte;
}

bool limiteNoto(const QString& valore)
{
    return std::any_of(scelteLimite().cbegin(), scelteLimite().cend(),
                       [&valore](const SceltaLimite& s) { return s.valore == valore; });
}

QString testoLimite(const QString& valore)
{
    // The table comes first, so "minuti:60" reads "fino a 1 ora", while "minuti:90" falls to the
    // pattern and reads "fino a 90 min". A zero, a leading zero or more than seven digits does not
    // match and shows as plain text.
    for (const SceltaLimite& s : scelteLimite())
        if (s.valore == valore)
            return s.mostrato;
    static const QRegularExpression minuti(QStringLiteral("^minuti:([1-9][0-9]{0,6})$"));
    if (const QRegularExpressionMatch m = minuti.match(valore); m.hasMatch())
        return QStringLiteral("fino a ") + m.captured(1) + QStringLiteral(" min");
    return testoSemplice(valore, 40);
}

QList<RigaLimite> righeLimiti(const Stato& stato, const std::optional<QString>& email,
                              const QList<VocePermesso>& permessi, const QList<Voce>* vault)
{
    QSet<QString> voci;
    // Store grants are left out, so a grant of that kind does not by itself add a limit row. The
    // others were already filtered by permessiVisibili and need no second check.
    for (const VocePermesso& p : permessi)
        if (!p.store)
            voci.insert(p.voce);
    if (email) {
        for (const auto& [voce, limite] : stato.limiti())
            if (stato.puoApprovare(*email, voce))
                voci.insert(voce);
        // A null vault adds nothing. Names already in the set skip the approval check, which
        // matters when the vault is long.
        if (vault)
            for (const Voce& v : *vault)
                if (!voci.contains(v.nome) && stato.puoApprovare(*email, v.nome))
                    voci.insert(v.nome);
    }
    QStringList ordinate(voci.cbegin(), voci.cend());
    // A QSet has no dependable order. Without the sort, the same items could reach
    // ModelloLimiti::imposta in another order, which would reset the model and close an open
    // drop-down.
    std::sort(ordinate.begin(), ordinate.end());
    QList<RigaLimite> righe;
    righe.reserve(ordinate.size());
    // An item with no limit of its own gets "sempre", which testoLimite shows as "tutto".
    for (const QString& voce : ordinate)
        righe.append({voce, stato.limiteDi(voce).value_or(QStringLiteral("sempre"))});
    return righe;
}

} // namespace serrapasso
