/*
 * Turns save and amend requests, and the expiry of a proposal, into the sentences shown on their
 * cards. The functions keep no state, and names that come from a request pass through
 * testoSemplice with a length limit.
 */
#include "testi_scritture.h"

#include "app_stato/testo_semplice.h"

#include <QDateTime>

namespace serrapasso {

QString testoRaccoltaStore(const StoreInArrivo& s, const Testi::Store& t)
{
    QString testo = testoSemplice(s.raccolta, 120);
    // Compares the raw names, so two that look alike once shortened still count as different.
    if (s.raccolta != s.voce.raccolta)
        testo += t.chiestaPrima + testoSemplice(s.voce.raccolta, 120) + t.chiestaDopo;
    return testo;
}

QString testoNascosti(const VoceDaSalvare& voce, const Testi::Store& t)
{
    QStringList parti;
    // No closing bracket is added here, so it has to come with t.byte; testoDifferenza appends its
    // own.
    for (const CampoAnnunciato& campo : voce.campi)
        parti << testoSemplice(campo.nome, 80) + QStringLiteral(" (") + QString::number(campo.byte) + t.byte;
    if (voce.passwordByte)
        parti << QStringLiteral("password (") + QString::number(*voce.passwordByte) + t.byte;
    return parti.isEmpty() ? QStringLiteral("—") : parti.join(QStringLiteral(", "));
}

QString testoDifferenza(const Differenza& d, const Testi::Amend& t)
{
    // Tests for a missing earlier value, not for zero: an earlier size of 0 still reads as a
    // replacement, 0 → 16.
    if (!d.prima)
        return t.nuovo + QString::number(d.dopo) + t.byte + u')';
    return t.sostituisce + QString::number(*d.prima) + QStringLiteral(" → ") + QString::number(d.dopo) +
           t.byte;
}

QString testoRaccoltaAmend(const AmendInArrivo& a)
{
    // The found item's own collections, none when it has none: what the agent
    // named counts only while no item was found.
    if (a.voceTrovata)
        return testoSemplice(a.voceTrovata->raccolte.join(QStringLiteral(", ")), 200);
    return a.modifica.raccolta ? testoSemplice(*a.modifica.raccolta, 120) : QString();
}

QString testoValidita(qint64 scade)
{
    // The seconds become local time; the hour is padded and the date is not, as in 09:05 and 3/3.
    const QDateTime quando = QDateTime::fromSecsSinceEpoch(scade);
    return QStringLiteral("Valida fino alle ") + quando.toString(QStringLiteral("HH:mm")) +
           QStringLiteral(" del ") + QString::number(quando.date().day()) + u'/' +
           QString::number(quando.date().month()) +
           QStringLiteral(
               ". Approvando, questo dispositivo firma le modifiche nel registro: valgono subito su "
               "tutti i dispositivi.");
}

} // namespace serrapasso
