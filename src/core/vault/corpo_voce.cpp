/*
 * Builds the JSON bodies that create or update a vault item, encrypting the values with enc2. A
 * new item is written from scratch; an update starts from the stored item, drops what only answers
 * carry and sets the managed values in place. Since enc2 gives a different string each time,
 * fields, SSH parts and the first URI are decrypted and compared, and keep their old cipher string
 * when equal. Data that can't be decrypted throws and ends the update.
 */
#include "corpo_voce.h"

#include "cifrario.h"
#include "risposte.h"

#include <algorithm>
#include <QSet>

namespace serrapasso {

namespace {

// A missing value and an empty one both become null, so an emptied value is cleared rather than
// stored as an encrypted empty text.
Json cifraONull(const std::optional<QString>& valore, const QByteArray& chiave)
{
    if (!valore || valore->isEmpty())
        return nullptr;
    return u8(enc2(*valore, chiave));
}

Json campoNascosto(const QString& nome, const QString& valore, const QByteArray& chiave)
{
    return Json{{"name", u8(enc2(nome, chiave))}, {"value", u8(enc2(valore, chiave))}, {"type", 1}};
}

Json uriNuovo(const QString& uri, const QByteArray& chiave)
{
    return Json{{"match", nullptr}, {"uri", u8(enc2(uri, chiave))}};
}

// The spelling under which an answer holds a key (camel, Pascal or lower case);
// the camel-case one when it holds none.
std::string chiaveScritta(const Json& oggetto, const char* chiave)
{
    // For "privateKey" the tries are "privateKey", "PrivateKey" and "privatekey", in that order.
    std::string variante(chiave);
    if (oggetto.contains(variante))
        return variante;
    variante[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(variante[0])));
    if (oggetto.contains(variante))
        return variante;
    for (char& c : variante)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return oggetto.contains(variante) ? variante : std::string(chiave);
}

// Writing under the spelling already there keeps the object from ending up with the same key in
// two spellings.
void imposta(Json& oggetto, const char* chiave, Json valore)
{
    oggetto[chiaveScritta(oggetto, chiave)] = std::move(valore);
}

// Null, a non-string and an empty string all count as no value; a string that fails to decrypt
// throws instead.
std::optional<QString> decifrato(const Json& cifrato, const QByteArray& chiave)
{
    if (!cifrato.is_string() || cifrato.get_ref<const std::string&>().empty())
        return std::nullopt;
    return testoDelVault(dec2(qs(cifrato.get_ref<const std::string&>()), chiave));
}

// Existing fields keep their place and kind; a managed value replaces theirs,
// an emptied one removes the field, a new name is added hidden. Fields we do
// not manage (linked ones, with no value) stay as they are.
Json campiAggiornati(const Json& esistenti, const QByteArray& chiave, const Campi& campi,
                     QSet<QString>& scritti)
{
    Json risultato = Json::array();
    if (esistenti.is_array()) {
        for (Json campo : esistenti) {
            const std::optional<QString> nome = decifrato(_k(campo, "name"), chiave);
            const QString* nuovo = nome ? campi.trova(*nome) : nullptr;
            // Two cases end here: a field whose name is not managed is kept untouched, and a later
            // repeat of a managed name is dropped.
            if (nuovo == nullptr || scritti.contains(*nome)) {
                if (nuovo == nullptr)
                    risultato.push_back(std::move(campo));
                continue; // a repeated name was written once, at its first place
            }
            // Noted before the test for emptiness, so that repeats of a removed field go too,
            // instead of the next one taking its place.
            scritti.insert(*nome);
            if (nuovo->isEmpty())
                continue;
            if (decifrato(_k(campo, "value"), chiave) != *nuovo)
                imposta(campo, "value", u8(enc2(*nuovo, chiave)));
            risultato.push_back(std::move(campo));
        }
    }
    return risultato;
}

} // namespace

// For a secure note the password, URI and user name arguments are not used.
Json _corpoVoce(const QByteArray& chiave, const QString& nome, const Campi& campi, bool notaSicura,
                const std::optional<QString>& note, const std::optional<QString>& password,
                const std::optional<QString>& uri, const std::optional<QString>& utente)
{
    Json campiCifrati = Json::array();
    for (const auto& [n, valore] : campi) {
        if (!valore.isEmpty())
            campiCifrati.push_back(campoNascosto(n, valore, chiave));
    }
    Json corpo = {{"type", notaSicura ? 2 : 1},
                  {"name", u8(enc2(nome, chiave))},
                  {"notes", cifraONull(note, chiave)},
                  {"favorite", false},
                  {"reprompt", 0},
                  {"fields", std::move(campiCifrati)}};
    if (notaSicura) {
        corpo["secureNote"] = {{"type", 0}};
    } else {
        Json uris = Json::array();
        if (uri && !uri->isEmpty())
            uris.push_back(uriNuovo(*uri, chiave));
        corpo["login"] = {{"username", cifraONull(utente, chiave)},
                          {"password", cifraONull(password, chiave)},
                          {"totp", nullptr},
                          {"uris", std::move(uris)}};
    }
    return corpo;
}

Json corpoAggiornato(const Json& grezzo, const QByteArray& chiave, const ValoriGestiti& valori)
{
    // Works on a copy; anything but an object starts from an empty one.
    Json corpo = grezzo.is_object() ? grezzo : Json::object();
    // What only an answer carries goes; the server keeps collections and dates itself.
    for (const char* soloRisposta :
         {"id", "object", "revisionDate", "creationDate", "deletedDate", "edit", "viewPassword",
          "permissions", "attachments", "collectionIds", "organizationUseTotp", "data"})
        corpo.erase(chiaveScritta(corpo, soloRisposta));

    imposta(corpo, "name", u8(enc2(valori.nome, chiave)));
    imposta(corpo, "notes", cifraONull(valori.note, chiave));

    // SSH parts show as fields but live in the SSH key.
    Campi campi;
    // operator[] adds a null entry when the item has no SSH key, which is why a null one is erased
    // after the loop. Until then nothing may be added to or removed from `corpo`, as that could
    // invalidate this reference.
    Json& ssh = corpo[chiaveScritta(corpo, "sshKey")];
    const std::pair<const char*, const char*> partiSsh[] = {
        {"private_key", "privateKey"}, {"public_key", "publicKey"}, {"fingerprint", "keyFingerprint"}};
    QSet<QString> scritti;
    const Json campiEsistenti = _k(corpo, "fields");
    // Names the item really has as fields. They win over SSH parts: a field called "public_key" in
    // the stored item is updated as a field, even when there is an SSH key.
    QSet<QString> nomiEsistenti;
    if (campiEsistenti.is_array()) {
        for (const Json& c : campiEsistenti) {
            if (const std::optional<QString> n = decifrato(_k(c, "name"), chiave))
                nomiEsistenti.insert(*n);
        }
    }
    for (const auto& voce : valori.campi) {
        const QString& n = voce.first;
        const QString& valore = voce.second;
        const auto parte = std::find_if(std::begin(partiSsh), std::end(partiSsh),
                                        [&](const auto& p) { return n == QLatin1String(p.first); });
        // Goes to the SSH key only if the item has one and no field bears the name; otherwise it
        // is treated as an ordinary field.
        if (ssh.is_object() && parte != std::end(partiSsh) && !nomiEsistenti.contains(n)) {
            if (decifrato(_k(ssh, parte->second), chiave) != valore)
                imposta(ssh, parte->second, cifraONull(valore, chiave));
            continue;
        }
        campi.metti(n, valore);
    }
    if (ssh.is_null())
        corpo.erase(chiaveScritta(corpo, "sshKey"));

    Json campiNuovi = campiAggiornati(campiEsistenti, chiave, campi, scritti);
    // `scritti` was filled by the call above, so this must come after it. With stored fields a and
    // b and the values a empty, b "2" and c "3", a is removed, b is updated in its place and c is
    // appended here.
    for (const auto& [n, valore] : campi) {
        if (!scritti.contains(n) && !valore.isEmpty())
            campiNuovi.push_back(campoNascosto(n, valore, chiave));
    }
    imposta(corpo, "fields", std::move(campiNuovi));

    // A login stays a login; any other kind keeps its own parts.
    Json& login = corpo[chiaveScritta(corpo, "login")];
    if (login.is_object()) {
        imposta(login, "username", cifraONull(valori.utente, chiave));
        imposta(login, "password", cifraONull(valori.password, chiave));
        Json& uris = login[chiaveScritta(login, "uris")];
        if (!uris.is_array())
            uris = Json::array();
        // Only the first URI is managed. With A and B stored, a given C leaves C and B, while no
        // URI leaves just B.
        const bool conUri = valori.uri && !valori.uri->isEmpty();
        if (uris.empty() && conUri)
            uris.push_back(uriNuovo(*valori.uri, chiave));
        else if (!uris.empty() && conUri && decifrato(_k(uris.front(), "uri"), chiave) != valori.uri)
            imposta(uris.front(), "uri", u8(enc2(*valori.uri, chiave)));
        else if (!uris.empty() && !conUri)
            uris.erase(uris.begin());
    } else if (login.is_null()) {
        // Removes the null entry that operator[] made, or that the item already had.
        corpo.erase(chiaveScritta(corpo, "login"));
    }
    return corpo;
}

} // namespace serrapasso
