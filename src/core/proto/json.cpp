/*
 * Puts a depth check in front of the JSON parser and reads the values that come out of it. Both
 * parsing functions scan the raw bytes first, so a document nested too deeply is turned away
 * before the parser builds anything. The lookups return references and fall back on shared
 * constants, so they can be chained over missing members. The remaining functions convert between
 * JSON and Qt types.
 */
#include "json.h"

#include "errore_protocollo.h"

#include <cctype>
#include <limits>

namespace serrapasso {

namespace {

// One pass over the bytes, brackets inside strings aside: no recursion, no copy.
bool entroProfondita(QByteArrayView testo)
{
    int profondita = 0;
    bool inTesto = false;
    bool fuga = false;
    for (const char c : testo) {
        if (inTesto) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (fuga)
                fuga = false;
            else if (c == '\\')
                fuga = true;
            else if (c == '"')
                inTesto = false;
        } else if (c == '"') {
            inTesto = true;
        } else if (c == '[' || c == '{') {
            // With the limit at 32, the 32nd open bracket still passes and the 33rd is refused.
            if (++profondita > profonditaMassimaJson)
                return false;
        } else if (c == ']' || c == '}') {
            // An unmatched closing bracket can take the count below zero, but the parser stops
            // with an error at that bracket, so nothing nested after it is ever built.
            --profondita;
        }
    }
    return true;
}

} // namespace

Json leggiJson(QByteArrayView testo)
{
    if (!entroProfondita(testo))
        throw ErroreProtocollo(QStringLiteral("JSON annidato oltre %1 livelli").arg(profonditaMassimaJson));
    return Json::parse(testo.begin(), testo.end());
}

Json leggiJsonOScarta(QByteArrayView testo)
{
    if (!entroProfondita(testo))
        return Json(Json::value_t::discarded);
    return Json::parse(testo.begin(), testo.end(), nullptr, false);
}

QString descriviValore(const Json& valore, qsizetype massimo)
{
    if (!valore.is_string())
        return QString::fromLatin1(valore.type_name());
    const QString testo = qs(valore.get_ref<const std::string&>());
    return testo.size() > massimo ? testo.left(massimo) + QStringLiteral("…") : testo;
}

QString testoDi(const Json& valore)
{
    if (valore.is_string())
        return qs(valore.get_ref<const std::string&>());
    if (valore.is_null())
        return {};
    return qs(valore.dump());
}

const Json& membro(const Json& oggetto, const char* chiave)
{
    // A failed lookup refers to this constant, a successful one points into oggetto, which must
    // therefore outlive the result.
    static const Json nullo;
    if (!oggetto.is_object())
        return nullo;
    const auto it = oggetto.find(chiave);
    return it == oggetto.end() ? nullo : *it;
}

const Json& oggettoDi(const Json& valore)
{
    static const Json vuoto = Json::object();
    if (valore.is_null())
        return vuoto;
    (void)valore.get_ref<const Json::object_t&>(); // throws the library's type error
    return valore;
}

Json inPascal(const Json& valore)
{
    if (valore.is_array()) {
        Json lista = Json::array();
        for (const Json& x : valore)
            lista.push_back(inPascal(x));
        return lista;
    }
    if (!valore.is_object())
        return valore;
    Json oggetto = Json::object();
    for (const auto& [k, v] : valore.items()) {
        std::string chiave = k;
        // "accessToken" becomes "AccessToken". If an object holds both "a" and "A", they meet in
        // one key and the later value wins.
        if (!chiave.empty() && chiave.find('_') == std::string::npos)
            chiave[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(chiave[0])));
        oggetto[chiave] = inPascal(v);
    }
    return oggetto;
}

std::optional<qint64> interoDi(const Json& valore)
{
    // Unsigned values also count as integers for the library, so they are tested first: 2^63 would
    // otherwise come out negative.
    if (valore.is_number_unsigned()) {
        const auto n = valore.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(n);
    }
    if (valore.is_number_integer())
        return valore.get<std::int64_t>();
    return std::nullopt;
}

Json listaDi(const QStringList& testi)
{
    Json lista = Json::array();
    for (const QString& t : testi)
        lista.push_back(u8(t));
    return lista;
}

Json opzionaleJson(const std::optional<QString>& testo)
{
    return testo ? Json(u8(*testo)) : Json(nullptr);
}

} // namespace serrapasso
