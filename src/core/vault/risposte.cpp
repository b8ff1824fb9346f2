/*
 * Reads the vault's JSON answers and turns its refusals into Italian sentences. _json makes sure
 * callers hold an object, _k and _testo then pick members out of it whatever the spelling or type,
 * and erroreAccesso and motivoDelVault search the places where a server may put its reason. The
 * functions keep no state; the HTTP status comes in only to be quoted in messages.
 */
#include "risposte.h"

#include <initializer_list>

namespace serrapasso {

namespace {

// The "message" of the error model, spelt either way, when it is an object.
const Json& messaggioDelModello(const Json& risposta)
{
    const Json* modello = &membro(risposta, "errorModel");
    if (!risposta.contains("errorModel"))
        modello = &membro(risposta, "ErrorModel");
    return membro(*modello, "message");
}

// The first candidate that is text with something other than blanks, trimmed.
QString primaRagione(std::initializer_list<const Json*> candidati)
{
    for (const Json* c : candidati) {
        if (c->is_string()) {
            const QString testo = qs(c->get_ref<const std::string&>()).trimmed();
            if (!testo.isEmpty())
                return testo;
        }
    }
    return {};
}

} // namespace

// The status does not decide anything here: a refusal with a JSON body is returned like a success,
// and callers judge the status themselves.
Json _json(const QByteArray& corpo, int stato)
{
    if (corpo.isEmpty())
        return Json::object();
    Json dati = leggiJsonOScarta(corpo);
    if (dati.is_discarded())
        throw ErroreVault(QStringLiteral("risposta non JSON dal vault (%1)").arg(stato));
    if (dati.is_object())
        return dati;
    // nlohmann reads a braced pair that starts with a text as a member, so the body [1,2] becomes
    // {"dati": [1,2]} and not an array.
    return Json{{"dati", std::move(dati)}};
}

std::optional<QString> _testo(const Json& valore)
{
    if (!valore.is_string())
        return std::nullopt;
    return qs(valore.get_ref<const std::string&>());
}

// "organizationId" gives "organizationId", "OrganizationId" and "organizationid". The casts to
// unsigned char are needed because toupper and tolower are undefined for negative values.
std::array<std::string, 3> grafie(std::string_view chiave)
{
    std::array<std::string, 3> tre{std::string(chiave), std::string(chiave), std::string(chiave)};
    if (!chiave.empty())
        tre[1][0] = static_cast<char>(std::toupper(static_cast<unsigned char>(chiave[0])));
    for (char& c : tre[2])
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tre;
}

// Returns a reference, not a copy, so the object must stay alive while the result is used. The
// last spelling is returned even when null, which is how callers learn that the key is missing.
const Json& _k(const Json& oggetto, const char* chiave)
{
    const std::array<std::string, 3> tre = grafie(chiave);
    for (std::size_t i = 0; i < 2; ++i) {
        if (const Json& trovato = membro(oggetto, tre[i].c_str()); !trovato.is_null())
            return trovato;
    }
    return membro(oggetto, tre[2].c_str());
}

// Recognises a refusal by fragments of the server's English text, compared in lower case. The true
// passed for the code errors is what codiceRifiutato later reports; a wrong password leaves it
// false. An unknown text is shown as it came, and without one the status stands in: "accesso
// negato: 400".
ErroreVault erroreAccesso(const Json& risposta, int stato)
{
    const QString ragione =
        primaRagione({&membro(risposta, "error_description"), &membro(risposta, "message"),
                      &membro(risposta, "Message"), &messaggioDelModello(risposta)});
    const QString r = ragione.toLower();
    if (r.contains(QLatin1String("token is invalid")))
        return ErroreVault(
            QStringLiteral("codice sbagliato: vale solo quello dell'ultima mail, e dopo 3 errori si annulla"),
            true);
    if (r.contains(QLatin1String("no token available")) || r.contains(QLatin1String("token has expired")))
        return ErroreVault(
            QStringLiteral(
                "il codice non vale più (dura 10 minuti, 3 errori lo annullano): chiedine uno nuovo"),
            true);
    if (r.contains(QLatin1String("invalid totp")))
        return ErroreVault(QStringLiteral("codice dell'app di autenticazione sbagliato"), true);
    if (r.contains(QLatin1String("username or password is incorrect")))
        return ErroreVault(QStringLiteral("email o master password sbagliate"));
    return ErroreVault(QStringLiteral("accesso negato: ") +
                       (ragione.isEmpty() ? QString::number(stato) : ragione));
}

// Looks in the same places as erroreAccesso but tries "message" before "error_description".
QString motivoDelVault(const Json& risposta, int stato)
{
    const QString ragione =
        primaRagione({&membro(risposta, "message"), &membro(risposta, "Message"),
                      &messaggioDelModello(risposta), &membro(risposta, "error_description")});
    const QString testa = QStringLiteral("il vault ha risposto %1").arg(stato);
    return ragione.isEmpty() ? testa : testa + QStringLiteral(": ") + ragione;
}

} // namespace serrapasso
