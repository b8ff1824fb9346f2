/*
 * Turns the ledger's records into JSON objects. Fields held as Json are copied through untouched,
 * while QString fields are converted with u8. An absent optional is written as null in some
 * members and left out in others, so a reader must tell the two apart.
 */
#include "record.h"

namespace serrapasso {

namespace {

Json testoONull(const std::optional<QString>& testo)
{
    return testo ? Json(u8(*testo)) : Json();
}

} // namespace

Json Persona::comeJson() const
{
    Json j = Json::object();
    j["email"] = u8(email);
    j["nome"] = nome;
    j["ruolo"] = u8(ruolo);
    // Made an array up front, so a person with no ambiti yields [] and not null.
    Json lista = Json::array();
    for (const QString& a : ambiti)
        lista.push_back(u8(a));
    j["ambiti"] = std::move(lista);
    j["scade"] = scade ? Json(*scade) : Json();
    j["creato"] = creato;
    // Left out when missing, unlike "scade" above, which is then written as null.
    if (da)
        j["da"] = u8(*da);
    return j;
}

Json Ambito::comeJson() const
{
    Json j = Json::object();
    j["nome"] = u8(nome);
    j["prefisso"] = u8(prefisso);
    j["raccolta"] = testoONull(raccolta);
    j["descrizione"] = testoONull(descrizione);
    j["creato"] = creato;
    return j;
}

Json Dispositivo::comeJson() const
{
    Json j = Json::object();
    j["pub"] = u8(pub);
    j["nome"] = nome;
    j["piattaforma"] = piattaforma;
    j["creato"] = creato;
    if (da)
        j["da"] = u8(*da);
    j["persona"] = u8(persona);
    return j;
}

Json Host::comeJson() const
{
    Json j = Json::object();
    j["pub"] = u8(pub);
    j["nome"] = nome;
    j["creato"] = creato;
    j["da"] = u8(da);
    j["persona"] = u8(persona);
    return j;
}

} // namespace serrapasso
