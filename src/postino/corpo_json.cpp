/*
 * Parses a request body and refuses with ErroreHttp 400 unreadable text as well as arrays and bare
 * values.
 */
#include "corpo_json.h"

#include "errore_http.h"

namespace serrapasso {

Json corpoJson(QByteArrayView corpo)
{
    Json valore = leggiJsonOScarta(corpo);
    if (valore.is_discarded() || !valore.is_object())
        throw ErroreHttp(400, QStringLiteral("il corpo non è un oggetto JSON"));
    return valore;
}

} // namespace serrapasso
