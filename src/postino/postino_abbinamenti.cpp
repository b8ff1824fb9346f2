// Pairing of new devices and hosts: the request, its code, its status.

#include "core/proto/base64url.h"
#include "core/proto/errore_protocollo.h"
#include "core/proto/sodio.h"
#include "core/stato/norme.h"
#include "errore_http.h"
#include "postino.h"

#include <QDateTime>
#include <sodium.h>

namespace serrapasso {

namespace {

// Takes a pairing request from a key that is not yet in the group, checks it, stores it under a
// fresh random id and shows it to the devices that may confirm it; the requester then asks for its
// status by that id. The body checks and the answer for a key already waiting come before the
// relay-wide ceilings, so a retry is not refused by them. Storing comes before announcing, pushing
// and the history line, which all work from the stored copy. The approval itself is only read
// here.
std::optional<QString> testoOpzionale(const Json& corpo, const char* chiave, int massimo, const char* errore)
{
    const Json& v = membro(corpo, chiave);
    if (v.is_null())
        return std::nullopt;
    // The limit counts QString's UTF-16 units, not bytes: a text of exactly `massimo` units
    // passes, and a character outside the basic plane takes two.
    if (!v.is_string() || qs(v.get<std::string>()).size() > massimo)
        throw ErroreHttp(400, QString::fromUtf8(errore));
    return qs(v.get<std::string>());
}

} // namespace

Json Postino::chiediAbbinamento(const Json& corpo, const QString& chi)
{
    // Asked before sincronizza and the body checks, so a caller over its limit is turned away
    // without touching the ledger.
    if (!m_limiteAbbinamenti.consenti(chi, QDateTime::currentMSecsSinceEpoch()))
        throw ErroreHttp(429, QStringLiteral("troppe richieste di abbinamento: riprova tra un minuto"));
    sincronizza();
    if (!m_registro.creato())
        throw ErroreHttp(409, QStringLiteral("il gruppo non è ancora stato creato su questo postino"));
    if (!corpo.is_object())
        throw ErroreHttp(400, QStringLiteral("richiesta di abbinamento non valida"));

    Abbinamento a;
    a.tipo = testoDi(membro(corpo, "tipo"));
    if (a.tipo != QLatin1String("dispositivo") && a.tipo != QLatin1String("host"))
        throw ErroreHttp(400, QStringLiteral("tipo di abbinamento non valido (dispositivo o host)"));
    try {
        a.pub = Stato::_pub32(membro(corpo, "pub"));
    } catch (const ErroreProtocollo& e) {
        throw ErroreHttp(400, e.messaggio());
    }
    // A missing name becomes empty here and is refused below together with a blank one. The length
    // is measured before trimming: 98 letters and 3 spaces make 101 and are refused.
    a.nome =
        testoOpzionale(corpo, "nome", 100, "nome non valido (al massimo 100 caratteri)").value_or(QString());
    a.nome = a.nome.trimmed();
    if (a.nome.isEmpty())
        throw ErroreHttp(400, QStringLiteral("nome non valido (al massimo 100 caratteri)"));
    a.piattaforma = testoOpzionale(corpo, "piattaforma", 40, "piattaforma non valida");
    if (const auto persona = testoOpzionale(corpo, "persona", 320, "persona non valida")) {
        try {
            a.persona = normEmail(*persona);
        } catch (const ErroreProtocollo& e) {
            throw ErroreHttp(400, e.messaggio());
        }
    }
    if (stato().chiavi().contiene(a.pub))
        throw ErroreHttp(409, QStringLiteral("chiave già nel gruppo"));

    // Asking again while waiting gets the same pairing: a device that lost the answer can retry.
    const QString tipo = a.tipo;
    // Captures the copy `tipo`, as its last use comes after `a` has been moved away. A repeat gets
    // the stored pairing as it stands: a different name or person in the second request is
    // ignored.
    const auto giaInAttesa = [&tipo](const Abbinamento& esistente) {
        if (esistente.tipo == tipo)
            return Json{{"id", u8(esistente.id)}, {"codice", u8(esistente.codice)}};
        throw ErroreHttp(409, QStringLiteral("questa chiave aspetta già un abbinamento di altro tipo"));
    };
    if (const Abbinamento* esistente = m_abbinamenti.inAttesaPer(a.pub))
        return giaInAttesa(*esistente);

    // Ceilings for the whole relay: many addresses must not fill its memory or the devices' screens.
    if (m_abbinamenti.inAttesa().size() >= m_opzioni.abbinamentiInAttesa ||
        !m_limiteAbbinamentiTotali.consenti(QStringLiteral("*"), QDateTime::currentMSecsSinceEpoch()))
        throw ErroreHttp(429,
                         QStringLiteral("troppi abbinamenti in attesa su questo postino: riprova più tardi"));

    a.id = idCasuale();
    a.codice = m_registro.protocollo().codiceAbbinamento(a.pub);
    a.creato = adesso();
    a.scade = a.creato + m_opzioni.durataAbbinamento;
    // Kept aside because the move below empties `a`, and the key is still needed if aggiungi
    // refuses it.
    const QString chiave = a.pub;
    const Abbinamento* aggiunto = m_abbinamenti.aggiungi(std::move(a));
    if (!aggiunto) {
        // The same key asked through another process since we looked.
        if (const Abbinamento* esistente = m_abbinamenti.inAttesaPer(chiave))
            return giaInAttesa(*esistente);
        // The store refused the key yet shows no pairing waiting for it, so there is no id to hand
        // back.
        throw ErroreHttp(409, QStringLiteral("abbinamento già chiesto: riprova"));
    }
    const Abbinamento& nuovo = *aggiunto;
    annuncia(TraProcessi::Cosa::Abbinamento, nuovo.id);

    const QStringList chiConferma =
        dispositiviChe([&](const QString& d) { return puoConfermare(stato(), d, nuovo); });
    const Json messaggio = nuovo.messaggio();
    for (const QString& pub : chiConferma)
        m_sportello.invia(pub, messaggio);
    m_storico.registra(nuovo.creato, QStringLiteral("abbinamento"),
                       Json{{"nome", u8(nuovo.nome)},
                            {"tipo", u8(nuovo.tipo)},
                            {"per", nuovo.persona ? Json(u8(*nuovo.persona)) : Json()},
                            {"codice", u8(nuovo.codice)}},
                       chiConferma);
    return Json{{"id", u8(nuovo.id)}, {"codice", u8(nuovo.codice)}};
}

Json Postino::statoAbbinamento(const QString& id, const QString& chi)
{
    // A limit of its own, so polling for the status does not use up the caller's pairing requests.
    if (!m_limiteStati.consenti(chi, QDateTime::currentMSecsSinceEpoch()))
        throw ErroreHttp(429, QStringLiteral("troppe richieste: riprova tra poco"));
    sincronizza();
    const Abbinamento* a = m_abbinamenti.trova(id);
    if (!a)
        throw ErroreHttp(404, QStringLiteral("abbinamento sconosciuto o scaduto"));
    if (!a->approvato)
        return Json{{"id", u8(a->id)}, {"stato", "in-attesa"}, {"scade", a->scade}};
    // The dereference needs a created group: chiediAbbinamento stores no pairing until creato()
    // holds.
    return Json{{"id", u8(a->id)}, {"stato", "approvato"}, {"genesi", u8(*stato().chiaveGenesi())}};
}

} // namespace serrapasso
