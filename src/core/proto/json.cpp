#include "json.h"

#include <cctype>
#include <limits>

namespace serrapasso {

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
        if (!chiave.empty() && chiave.find('_') == std::string::npos)
            chiave[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(chiave[0])));
        oggetto[chiave] = inPascal(v);
    }
    return oggetto;
}

std::optional<qint64> interoDi(const Json& valore)
{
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

} // namespace serrapasso
