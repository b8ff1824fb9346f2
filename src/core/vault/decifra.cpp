/*
 * Turns a raw sync answer into decrypted Voce items and fills ChiaviVault on the way. Control
 * flows in one direction: decifraSync parses the bytes, leggiOrganizzazioni opens the organization
 * keys with the user key, leggiRaccolte uses those to open the collection names, and then
 * decifraVoce runs on slices of the item list in several threads. That order matters, because
 * items and collections are looked up in the maps filled before them. Items are read through
 * simdjson handles that point into the parser, while the profile and the collections are copied
 * into nlohmann JSON.
 */
#include "decifra.h"

#include "cifrario.h"
#include "errore_vault.h"
#include "risposte.h"

#include <algorithm>
#include <exception>
#include <simdjson.h>
#include <string>
#include <thread>
#include <vector>

namespace serrapasso {

namespace {

namespace dom = simdjson::dom;

// A member as _k reads it: camel case, then Pascal case, then lower case; a
// null one counts as missing.
std::optional<dom::element> k(dom::element oggetto, std::string_view chiave)
{
    // A value that is not an object has no members, so nested reads such as k(k(x, "login"), ...)
    // need no type check of their own. A null under one spelling does not end the search: with
    // {"key": null, "Key": "a"} the second round returns "a".
    dom::object o;
    if (oggetto.get_object().get(o) != simdjson::SUCCESS)
        return std::nullopt;
    for (const std::string& grafia : grafie(chiave)) {
        dom::element trovato;
        if (o.at_key(grafia).get(trovato) == simdjson::SUCCESS && !trovato.is_null())
            return trovato;
    }
    return std::nullopt;
}

// The view points into the parser's own string storage, so it holds just as long as the parser in
// decifraSync lives and is not used for another parse. What must outlast that goes through testoQ,
// which copies.
std::optional<std::string_view> testo(const std::optional<dom::element>& valore)
{
    std::string_view t;
    if (!valore || valore->get_string().get(t) != simdjson::SUCCESS)
        return std::nullopt;
    return t;
}

std::optional<QString> testoQ(const std::optional<dom::element>& valore)
{
    const std::optional<std::string_view> t = testo(valore);
    if (!t)
        return std::nullopt;
    return QString::fromUtf8(t->data(), static_cast<qsizetype>(t->size()));
}

// A value of an item: a non-empty text decrypts, anything else is none.
std::optional<QString> valore(const std::optional<dom::element>& cifrato, const Apritore& chiave)
{
    const std::optional<std::string_view> t = testo(cifrato);
    if (!t || t->empty())
        return std::nullopt;
    return testoDelVault(chiave.apri(QByteArrayView(t->data(), static_cast<qsizetype>(t->size()))));
}

// Gathers the handles of a JSON array so they can be indexed and sliced; they are small references
// into the parser, not copies of the data. Anything but an array gives an empty list, so callers
// loop without checking.
std::vector<dom::element> elementi(const std::optional<dom::element>& valore)
{
    std::vector<dom::element> tutti;
    dom::array a;
    if (valore && valore->get_array().get(a) == simdjson::SUCCESS) {
        tutti.reserve(a.size());
        for (dom::element e : a)
            tutti.push_back(e);
    }
    return tutti;
}

// The small sections go on as nlohmann JSON. simdjson has already checked
// the whole answer, so nlohmann refusing its output would be a disagreement
// of the two readers: it fails the sync as an unreadable answer.
Json comeJson(const std::optional<dom::element>& valore)
{
    // A missing section becomes JSON null, which lista and the is_array test in
    // leggiOrganizzazioni then treat as an empty list.
    if (!valore)
        return nullptr;
    Json letto = Json::parse(simdjson::minify(*valore), nullptr, false);
    if (letto.is_discarded())
        throw ErroreVault(QStringLiteral("risposta di sincronizzazione non JSON"));
    return letto;
}

// Returns a reference, either to the argument or to one shared empty array, so the argument must
// outlive the loop that walks the result.
const Json& lista(const Json& valore)
{
    static const Json vuota = Json::array();
    return valore.is_array() ? valore : vuota;
}

// Opens a chain of keys: the user key decrypts the profile's private key, and that RSA key unwraps
// the key of each organization. Without a private key or organizations nothing is inserted, and
// decifraSync then skips the items that belong to an organization.
void leggiOrganizzazioni(const Json& profilo, const QByteArray& chiaveUtente, ChiaviVault& chiavi)
{
    const std::optional<QString> privata = _testo(_k(profilo, "privateKey"));
    const Json& organizzazioni = _k(profilo, "organizations");
    if (!privata || !organizzazioni.is_array() || organizzazioni.empty())
        return;
    // Outside the try on purpose of scope: a private key that does not open concerns every
    // organization, so its error leaves this function and fails the sync, while one bad
    // organization key below is passed over.
    const ChiavePrivataRsa rsa = chiavePrivataPkcs8(dec2(*privata, chiaveUtente));
    for (const Json& org : organizzazioni) {
        const std::optional<QString> avvolta = _testo(_k(org, "key"));
        const std::optional<QString> id = _testo(_k(org, "id"));
        if (!avvolta || !id)
            continue;
        try {
            chiavi.chiaviOrganizzazioni.insert(*id, decRsa(*avvolta, rsa));
        } catch (const ErroreVault&) {
            // an organization whose key we cannot open is simply not ours to read
        }
    }
}

// Needs chiaviOrganizzazioni already filled, since a collection name is encrypted under its
// organization's key. A collection whose organization could not be opened is left out of the three
// collection maps.
void leggiRaccolte(const Json& raccolte, ChiaviVault& chiavi)
{
    for (const Json& raccolta : lista(raccolte)) {
        const std::optional<QString> org = _testo(_k(raccolta, "organizationId"));
        const std::optional<QString> nome = _testo(_k(raccolta, "name"));
        const std::optional<QString> id = _testo(_k(raccolta, "id"));
        if (!org || !nome || !id || !chiavi.chiaviOrganizzazioni.contains(*org))
            continue;
        chiavi.organizzazioniRaccolte.insert(*id, *org);
        // Compares with the JSON value true, so a missing or null member, or a text such as
        // "true", does not mark the collection read-only.
        if (_k(raccolta, "readOnly") == true)
            chiavi.raccolteInLettura.insert(*id);
        try {
            chiavi.nomiRaccolte.metti(*id,
                                      testoDelVault(dec2(*nome, chiavi.chiaviOrganizzazioni.value(*org))));
        } catch (const ErroreVault&) {
            // the collection stays known, without a name
        }
    }
}

// The key everything else of an item is encrypted under: its own, when it has one.
QByteArray chiaveDi(dom::element voce, const QByteArray& chiave)
{
    // An item's own key arrives encrypted under the key passed in, which is the organization's or
    // the user's. It has to be unwrapped here before a single value of the item can be read.
    if (const std::optional<std::string_view> propria = testo(k(voce, "key")))
        return dec2(QByteArrayView(propria->data(), static_cast<qsizetype>(propria->size())), chiave);
    return chiave;
}

// Builds one Voce from its encrypted JSON. chiavePassata is the organization's key for an
// organization item and the user key for a personal one; raccolte holds collection names, not ids.
// An ErroreVault from here ends the slice being worked on and in the end the whole sync.
Voce decifraVoce(dom::element grezza, const QByteArray& chiavePassata,
                 const std::optional<QString>& organizzazione, const QStringList& raccolte)
{
    const Apritore chiave(chiaveDi(grezza, chiavePassata));
    const std::optional<dom::element> login = k(grezza, "login");
    Voce v;
    for (dom::element campo : elementi(k(grezza, "fields"))) {
        const std::optional<QString> nome = valore(k(campo, "name"), chiave);
        const std::optional<QString> contenuto = valore(k(campo, "value"), chiave);
        // A custom field needs both a name and a value. One whose value is missing or empty gives
        // none from valore and is not listed in campi, though grezzo still carries it.
        if (nome && contenuto)
            v.campi.metti(*nome, *contenuto);
    }
    // The parts of an SSH key have no members of their own in Voce; they join the custom fields
    // under fixed names, so "publicKey" in the JSON becomes the field "public_key".
    if (const std::optional<dom::element> ssh = k(grezza, "sshKey"); ssh && ssh->is_object()) {
        const std::pair<const char*, const char*> parti[] = {
            {"privateKey", "private_key"}, {"publicKey", "public_key"}, {"keyFingerprint", "fingerprint"}};
        for (const auto& [chiaveJson, nome] : parti) {
            if (const std::optional<QString> contenuto = valore(k(*ssh, chiaveJson), chiave))
                v.campi.metti(QLatin1String(nome), *contenuto);
        }
    }
    const std::optional<QString> id = testoQ(k(grezza, "id"));
    if (!id)
        throw ErroreVault(QStringLiteral("voce del vault senza id"));
    v.id = *id;
    v.nome = valore(k(grezza, "name"), chiave).value_or(QString());
    if (v.nome.isEmpty())
        v.nome = QStringLiteral("(senza nome)");
    v.revisione = testoQ(k(grezza, "revisionDate")).value_or(QString());
    if (login) {
        v.utente = valore(k(*login, "username"), chiave);
        v.password = valore(k(*login, "password"), chiave);
        v.totp = valore(k(*login, "totp"), chiave);
        // Voce has room for one URI, so the first of the list stands for the item; searches by URI
        // do not see the others.
        if (const std::vector<dom::element> uris = elementi(k(*login, "uris")); !uris.empty())
            v.uri = valore(k(uris.front(), "uri"), chiave);
    }
    v.note = valore(k(grezza, "notes"), chiave);
    v.organizzazione = organizzazione;
    v.raccolte = raccolte;
    // The item is kept as the server sent it, still encrypted. Vault::aggiornaVoce parses this
    // copy again to build the body of an update.
    v.grezzo = QByteArray::fromStdString(simdjson::minify(grezza));
    return v;
}

} // namespace

// The nlohmann counterpart of chiaveDi, used when an item is written back. The two must unwrap
// alike: values written under another key than the one in the item's "key" would not open at the
// next sync.
QByteArray chiaveDellaVoce(const Json& voce, const QByteArray& chiave)
{
    if (const std::optional<QString> propria = _testo(_k(voce, "key")))
        return dec2(*propria, chiave);
    return chiave;
}

QList<Voce> decifraSync(QByteArrayView risposta, const QByteArray& chiaveUtente, ChiaviVault& chiavi)
{
    // simdjson reads the whole answer at once and checks all of it; the items
    // are then read straight from its tape, with no tree of their own.
    dom::parser lettore;
    // allocate also sets how deeply the answer may nest; parse alone would go by simdjson's
    // default depth.
    if (lettore.allocate(static_cast<std::size_t>(risposta.size()), profonditaMassimaJson) !=
        simdjson::SUCCESS)
        throw ErroreVault(QStringLiteral("risposta di sincronizzazione troppo grande"));
    dom::element radice;
    if (lettore.parse(risposta.data(), static_cast<std::size_t>(risposta.size())).get(radice) !=
            simdjson::SUCCESS ||
        !radice.is_object())
        throw ErroreVault(QStringLiteral("risposta di sincronizzazione non JSON"));

    const Json profilo = comeJson(k(radice, "profile"));
    // The new keys are built apart and moved into chiavi in one go, so an error in the profile or
    // the collections leaves the caller's earlier keys as they were.
    ChiaviVault nuove;
    nuove.idUtente = _testo(_k(profilo, "id"));
    leggiOrganizzazioni(profilo, chiaveUtente, nuove);
    leggiRaccolte(comeJson(k(radice, "collections")), nuove);
    chiavi = std::move(nuove);

    const std::vector<dom::element> grezze = elementi(k(radice, "ciphers"));
    // One slot for each item of the answer, at the same index. Threads write to different slots,
    // so no lock is needed, and the server's order survives however the threads finish. A slot
    // left empty is an item that was skipped.
    std::vector<std::optional<Voce>> decifrate(grezze.size());
    const auto decifraDa = [&](std::size_t inizio, std::size_t fine) {
        for (std::size_t i = inizio; i < fine; ++i) {
            const dom::element grezza = grezze[i];
            if (k(grezza, "deletedDate"))
                continue; // in the trash
            const std::optional<QString> org = testoQ(k(grezza, "organizationId"));
            if (org && !chiavi.chiaviOrganizzazioni.contains(*org))
                continue;
            QStringList raccolte;
            for (dom::element id : elementi(k(grezza, "collectionIds"))) {
                std::string_view testoId;
                const QString* nome = id.get_string().get(testoId) == simdjson::SUCCESS
                                          ? chiavi.nomiRaccolte.trova(QString::fromUtf8(
                                                testoId.data(), static_cast<qsizetype>(testoId.size())))
                                          : nullptr;
                // An id without a known name, because its collection was not opened or its name
                // did not decrypt, is dropped from the item's list.
                if (nome)
                    raccolte.append(*nome);
            }
            decifrate[i] = decifraVoce(grezza, org ? chiavi.chiaviOrganizzazioni.value(*org) : chiaveUtente,
                                       org, raccolte);
        }
    };
    // Thousands of items are thousands of independent decryptions: spread them
    // over the cores, each thread on its own slice, read-only on the rest.
    const std::size_t fili = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    // Rounded up so that the slices cover the whole list. Ten items on four threads give (10 + 3)
    // / 4 = 3, hence 0-3, 3-6, 6-9 and 9-10. Five items give 2, hence 0-2, 2-4 and 4-5, and the
    // loop below starts no fourth thread because 3 * 2 is past the end.
    const std::size_t fetta = (grezze.size() + fili - 1) / std::max<std::size_t>(fili, 1);
    std::vector<std::exception_ptr> errori(fili);
    {
        std::vector<std::jthread> lavoratori;
        for (std::size_t f = 1; f < fili && f * fetta < grezze.size(); ++f) {
            lavoratori.emplace_back([&, f] {
                try {
                    decifraDa(f * fetta, std::min(grezze.size(), (f + 1) * fetta));
                } catch (...) {
                    // An exception that leaves a thread's function ends the program, so it is
                    // stored and thrown again by the caller's thread once the others are done.
                    errori[f] = std::current_exception();
                }
            });
        }
        // The calling thread works through the first slice itself. The closing brace after it
        // destroys the jthreads, which joins them; errori and decifrate may be read only after
        // that.
        try {
            decifraDa(0, std::min(grezze.size(), fetta));
        } catch (...) {
            errori[0] = std::current_exception();
        }
    }
    // The first failing item in the server's order decides the error.
    for (const std::exception_ptr& e : errori) {
        if (e)
            std::rethrow_exception(e);
    }
    QList<Voce> voci;
    voci.reserve(static_cast<qsizetype>(grezze.size()));
    for (std::optional<Voce>& v : decifrate) {
        if (v)
            voci.append(std::move(*v));
    }
    return voci;
}

} // namespace serrapasso
