/*
 * Checks the JSON that describes an item to store or to amend and copies it into typed structs.
 * Both validators go through the rules in a fixed order and throw ErroreProtocollo at the first
 * one broken, so a returned struct has passed them all. They share the helpers for optional texts,
 * announced fields and byte lengths, which keeps those rules the same for both requests. Values
 * are never read here, only their announced lengths.
 */
#include "scritture.h"

#include "core/proto/errore_protocollo.h"
#include "limiti.h"

#include <QRegularExpression>
#include <QSet>

namespace serrapasso {

namespace {

constexpr qsizetype campiMassimi = 50;

// Does not return, so the code after a failed check may rely on the condition it tested.
[[noreturn]] void rifiuta(const QString& perche)
{
    throw ErroreProtocollo(perche);
}

// Length is counted in QString's UTF-16 units after conversion, not in UTF-8 bytes; a character
// outside the basic plane counts as two.
bool testoFinoA(const Json& v, qsizetype massimo, qsizetype minimo = 0)
{
    if (!v.is_string())
        return false;
    const qsizetype n = qs(v.get<std::string>()).size();
    return n >= minimo && n <= massimo;
}

// An absent key gives none, but a key present with null or another non-text value is refused. An
// empty text is accepted and returned as a value, so callers can tell it from an absent one.
std::optional<QString> testoOpzionale(const Json& voce, const char* chiave, qsizetype massimo,
                                      const QString& errore)
{
    const Json& v = membro(voce, chiave);
    if (!voce.contains(chiave))
        return std::nullopt;
    if (!testoFinoA(v, massimo))
        rifiuta(errore);
    return qs(v.get<std::string>());
}

// Accepts 0 to 1000000 inclusive; anything else, non-integers included, becomes none and the
// caller picks the message.
std::optional<qint64> byteDi(const Json& v)
{
    const auto n = interoDi(v);
    return n && *n >= 0 && *n <= valoreMassimo ? n : std::nullopt;
}

QList<CampoAnnunciato> campiDi(const Json& voce)
{
    QList<CampoAnnunciato> campi;
    const Json& lista = membro(voce, "campi");
    // A missing or null list means no fields; whether that is acceptable is left to each
    // validator.
    if (lista.is_null())
        return campi;
    if (!lista.is_array())
        rifiuta(QStringLiteral("campo non valido"));
    QSet<QString> visti;
    for (const Json& c : lista) {
        if (!c.is_object())
            rifiuta(QStringLiteral("campo non valido"));
        const Json& nome = membro(c, "nome");
        if (!testoFinoA(nome, 64, 1))
            rifiuta(QStringLiteral("nome di campo non valido o ripetuto"));
        const QString testo = qs(nome.get<std::string>());
        // Names are compared in lower case, so "Chiave" and "chiave" count as a repeat, though the
        // list keeps the spelling received.
        if (testo.contains(u':') || visti.contains(testo.toLower()))
            rifiuta(QStringLiteral("nome di campo non valido o ripetuto"));
        visti.insert(testo.toLower());
        const auto byte = byteDi(membro(c, "byte"));
        if (!byte)
            rifiuta(QStringLiteral("lunghezza del campo ") + testo + QStringLiteral(" non valida"));
        campi.append(CampoAnnunciato{*byte, testo});
    }
    // The limit is inclusive: 50 fields pass, 51 do not.
    if (campi.size() > campiMassimi)
        rifiuta(QStringLiteral("troppi campi"));
    return campi;
}

std::optional<qint64> passwordByteDi(const Json& voce)
{
    // The key must be known to exist before the const operator[] below, which may not be used on a
    // missing one. A present null is refused, not taken as absent.
    if (!voce.contains("password_byte"))
        return std::nullopt;
    const auto byte = byteDi(voce["password_byte"]);
    if (!byte)
        rifiuta(QStringLiteral("lunghezza della password non valida"));
    return byte;
}

} // namespace

QString nomeNormale(const Json& valore)
{
    // For example "  posta \t ufficio " becomes "posta ufficio".
    static const QRegularExpression spazi(QStringLiteral("\\s+"));
    return testoDi(valore).trimmed().replace(spazi, QStringLiteral(" "));
}

VoceDaSalvare validaVoceStore(const Json& voce)
{
    if (!voce.is_object())
        rifiuta(QStringLiteral("voce da salvare mancante"));
    VoceDaSalvare v;
    v.nome = nomeNormale(membro(voce, "nome"));
    // Measured after normalising, so padding with blanks cannot bring a short name up to three
    // characters.
    if (v.nome.size() < 3 || v.nome.size() > 200)
        rifiuta(QStringLiteral("nome della voce non valido (da 3 a 200 caratteri)"));
    if (v.nome.contains(u':'))
        rifiuta(QStringLiteral("nome della voce con «:»: le ricerche con i due punti non trovano niente"));
    if (!testoFinoA(membro(voce, "raccolta"), 200, 1))
        rifiuta(QStringLiteral("raccolta non valida"));
    v.raccolta = qs(voce["raccolta"].get<std::string>());
    const Json& tipo = membro(voce, "tipo");
    // A missing or null type means "login"; one that is not text becomes an empty string, which
    // the next check refuses.
    v.tipo = tipo.is_null() ? QStringLiteral("login") : tipo.is_string() ? testoDi(tipo) : QString();
    if (v.tipo != QLatin1String("login") && v.tipo != QLatin1String("nota"))
        rifiuta(QStringLiteral("tipo della voce non valido (login o nota)"));
    v.campi = campiDi(voce);
    v.passwordByte = passwordByteDi(voce);
    v.utente = testoOpzionale(voce, "utente", 200, QStringLiteral("utente non valido"));
    v.uri = testoOpzionale(voce, "uri", 500, QStringLiteral("uri non valido"));
    v.note = testoOpzionale(voce, "note", 5000, QStringLiteral("note non valido"));
    // Empty "utente" and "uri" are tolerated in a note, but a password length is refused even when
    // it is 0.
    if (v.notaSicura() &&
        ((v.utente && !v.utente->isEmpty()) || (v.uri && !v.uri->isEmpty()) || v.passwordByte))
        rifiuta(QStringLiteral("una nota sicura non ha utente, uri né password"));
    // A login with just a user, uri or notes is not enough; a note needs neither fields nor a
    // password.
    if (!v.notaSicura() && v.campi.isEmpty() && !v.passwordByte)
        rifiuta(QStringLiteral("niente da salvare: serve almeno un campo o una password"));
    if (voce.contains("limite")) {
        const Json& limite = voce["limite"];
        const QString testo = testoDi(limite);
        // The type is tested as well as the text, so only a JSON string can be a limit; a present
        // null is refused.
        if (!limite.is_string() || !limiteValido(testo))
            rifiuta(QStringLiteral("limite non valido"));
        v.limite = testo;
    }
    return v;
}

VoceDaModificare validaVoceAmend(const Json& voce)
{
    if (!voce.is_object())
        rifiuta(QStringLiteral("voce da modificare mancante"));
    VoceDaModificare v;
    static const QRegularExpression forma(QStringLiteral("^[A-Za-z0-9_-]+$"));
    v.idVault = testoDi(membro(voce, "id_vault")).trimmed();
    // The 8 to 64 characters are counted after trimming, and the pattern admits just the base64url
    // alphabet.
    if (v.idVault.size() < 8 || v.idVault.size() > 64 || !forma.match(v.idVault).hasMatch())
        rifiuta(QStringLiteral("id della voce nel vault non valido"));
    v.nome = nomeNormale(membro(voce, "nome"));
    if (v.nome.size() < 3 || v.nome.size() > 200 || v.nome.contains(u':'))
        rifiuta(QStringLiteral("nome della voce non valido"));
    v.campi = campiDi(voce);
    v.passwordByte = passwordByteDi(voce);
    v.raccolta = testoOpzionale(voce, "raccolta", 200, QStringLiteral("raccolta non valido"));
    v.utente = testoOpzionale(voce, "utente", 200, QStringLiteral("utente non valido"));
    v.uri = testoOpzionale(voce, "uri", 500, QStringLiteral("uri non valido"));
    v.note = testoOpzionale(voce, "note", 5000, QStringLiteral("note non valido"));
    // The collection does not count as a change, so sending it alone is refused. An empty
    // "utente", "uri" or "note" does count, because the key was present.
    if (v.campi.isEmpty() && !v.passwordByte && !v.utente && !v.uri && !v.note)
        rifiuta(QStringLiteral(
            "niente da modificare: serve almeno un campo, la password, l'utente, l'uri o le note"));
    return v;
}

// Looks only at the type and at "dati" being an object; the contents of "dati" are not checked
// here.
bool azioneProponibile(const Json& azione)
{
    static const QStringList tipi{QStringLiteral("ambito+"), QStringLiteral("ambito-"),
                                  QStringLiteral("persona+"), QStringLiteral("persona-"),
                                  QStringLiteral("limite")};
    const Json& tipo = membro(azione, "tipo");
    return tipo.is_string() && tipi.contains(qs(tipo.get<std::string>())) &&
           membro(azione, "dati").is_object();
}

} // namespace serrapasso
