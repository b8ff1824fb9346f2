/*
 * Builds the signed envelopes of an agent's computer without sending any of them. Each kind of
 * request carries a freshly built session envelope inside its own data, and both are signed with
 * the host's key. Setting creata to a nonzero value dates the requests built afterwards with that
 * time, which lets a test make old or future ones.
 */
#include "host_di_prova.h"

#include <QStringList>

namespace serrapasso::prova {

// The session's key pair comes from a seed of 32 equal bytes, so it is the same on every run:
// session 1 repeats the byte 1. Two hosts with the same number share pair and session id, and
// differ by their signing key. The number is cut to one byte for the seed, so 257 would give the
// pair of session 1 under another id.
HostDiProva::HostDiProva(Firmatario chiave, Protocollo protocollo, int sessione)
    : m_chiave(std::move(chiave))
    , m_protocollo(std::move(protocollo))
    , m_sessione(CoppiaBusta::daSeme(QByteArray(32, static_cast<char>(sessione))))
    , m_numero(sessione)
{}

// Ties the session's public key to this host: the host's own key is named in the data and also
// signs it.
Json HostDiProva::bustaSessione() const
{
    return m_protocollo.busta(QStringLiteral("sessione"),
                              Json{{"id", "sessione-" + std::to_string(m_numero)},
                                   {"pub", u8(m_sessione.pub())},
                                   {"host", u8(pub())},
                                   {"etichetta", "prova"}},
                              m_chiave);
}

Json HostDiProva::richiesta(const QString& id, const QString& voce, const QStringList& campi,
                            const std::optional<QString>& tokenFirmaPub) const
{
    // Starts as an explicit array, so that no fields at all still gives [] and not null.
    Json lista = Json::array();
    for (const QString& c : campi)
        lista.push_back(u8(c));
    Json dati{{"id", u8(id)},         {"voce", u8(voce)},   {"campi", lista},
              {"motivo", "le prove"}, {"creata", quando()}, {"sessione", bustaSessione()}};
    // Left out entirely when not given, instead of being sent as null.
    if (tokenFirmaPub)
        dati["token_firma_pub"] = u8(*tokenFirmaPub);
    return m_protocollo.busta(QStringLiteral("richiesta"), dati, m_chiave);
}

// Nothing is sealed here: the caller passes the sigilli ready made, or leaves them as an empty
// object.
Json HostDiProva::store(const QString& id, const QString& nome, const QString& raccolta, Json sigilli) const
{
    const Json voce{{"nome", u8(nome)}, {"raccolta", u8(raccolta)}, {"password_byte", 12}};
    return m_protocollo.busta(QStringLiteral("store"),
                              Json{{"id", u8(id)},
                                   {"voce", voce},
                                   {"sessione", bustaSessione()},
                                   {"creata", quando()},
                                   {"sigilli", std::move(sigilli)},
                                   {"motivo", "nuova chiave"}},
                              m_chiave);
}

// The vault id and the password length are fixed, so a test can choose only the request's id and
// the new name; the sigilli are always empty.
Json HostDiProva::amend(const QString& id, const QString& nome) const
{
    const Json voce{{"id_vault", "abcdefgh12"}, {"nome", u8(nome)}, {"password_byte", 12}};
    return m_protocollo.busta(QStringLiteral("amend"),
                              Json{{"id", u8(id)},
                                   {"voce", voce},
                                   {"sessione", bustaSessione()},
                                   {"creata", quando()},
                                   {"sigilli", Json::object()},
                                   {"motivo", "rotazione"}},
                              m_chiave);
}

// The actions go in just as given, with no check of their shape, so a test can also propose
// malformed ones.
Json HostDiProva::proposta(const QString& id, const Json& azioni) const
{
    return m_protocollo.busta(QStringLiteral("proposta"),
                              Json{{"id", u8(id)},
                                   {"sessione", bustaSessione()},
                                   {"creata", quando()},
                                   {"azioni", azioni},
                                   {"motivo", "riordino"}},
                              m_chiave);
}

} // namespace serrapasso::prova
