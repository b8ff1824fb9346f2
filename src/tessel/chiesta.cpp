#include "chiesta.h"

#include "core/proto/base64url.h"
#include "core/proto/errore_protocollo.h"
#include "errore_tessel.h"

namespace serrapasso {

namespace {

QString nomeToken(const QString& voce)
{
    return QStringLiteral("token-") + voce;
}

} // namespace

QCoro::Task<Json> chiediValori(HostTessel& host, QString voce, QStringList campi, QString motivo)
{
    const Protocollo& protocollo = host.protocollo();
    const CoppiaBusta sessione = co_await host.coppiaSessione();
    const std::optional<QByteArray> token = co_await host.archivio().segreto(nomeToken(voce));

    const QString id = host.idNuovo();
    Json lista = Json::array();
    for (const QString& c : campi)
        lista.push_back(u8(c));
    Json dati{{"id", u8(id)},
              {"voce", u8(voce)},
              {"campi", lista},
              {"motivo", u8(motivo)},
              {"creata", protocollo.adesso()},
              {"sessione", host.bustaSessione(sessione)}};
    std::optional<QString> prova;
    if (token)
        dati["token_firma_pub"] = u8(protocollo.tokenPubbliche(*token).second);
    const Json busta = protocollo.busta(QStringLiteral("richiesta"), dati, host.chiave());
    if (token)
        prova = protocollo.firmaToken(busta, protocollo.tokenChiavi(*token).second);

    const Json esito = co_await host.inviaEAttendi(busta, prova);
    // Folded after the answer: a permission granted with it is in the ledger now.
    const Stato stato = co_await host.stato();
    const Json& risposta = esito["busta"];
    verificaFirmatario(stato, risposta, voce);

    try {
        if (esito["stato"] == "deposito") {
            const Json deposito = protocollo.apri(risposta, QStringLiteral("deposito"));
            const CoppiaBusta chiave = token ? protocollo.tokenChiavi(*token).first : sessione;
            const Json valori = protocollo.dissigilla(testoDi(deposito["sigillo"]), chiave);
            co_return valori["campi"];
        }
        const Json r = protocollo.apri(risposta, QStringLiteral("risposta"));
        if (testoDi(r["richiesta"]) != id)
            throw ErroreTessel(QStringLiteral("risposta a un'altra richiesta: scartata"));
        if (testoDi(membro(r, "voce")).size() > 0)
            verificaFirmatario(stato, risposta, testoDi(r["voce"]));
        if (r["esito"] != "approvata") {
            const QString nota = testoDi(membro(r, "nota"));
            throw ErroreTessel(QStringLiteral("rifiutata") +
                                   (nota.isEmpty() ? QString() : QStringLiteral(": ") + nota),
                               ErroreTessel::rifiutata);
        }
        const Json valori = protocollo.dissigilla(testoDi(r["sigillo"]), sessione);
        if (testoDi(valori["richiesta"]) != id)
            throw ErroreTessel(QStringLiteral("sigillo di un'altra richiesta: scartato"));
        if (valori.contains("token"))
            co_await host.archivio().salvaSegreto(nomeToken(voce), ub64u(testoDi(valori["token"])));
        co_return valori["campi"];
    } catch (const ErroreProtocollo& e) {
        throw ErroreTessel(QStringLiteral("risposta non valida: ") + e.messaggio());
    }
}

} // namespace serrapasso
