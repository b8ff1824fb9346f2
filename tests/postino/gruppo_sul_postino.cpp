/*
 * Sets up a relay with a small group on it and offers the calls that tests make against it.
 * fonda() must come first: it pins the owner's key and then writes the group's records one at a
 * time through pubblica(). After that, invia() and esito() play the host's side over HTTP, while
 * risposta() and deposito() only build signed envelopes and leave the sending to the test.
 */
#include "gruppo_sul_postino.h"

#include <QUrlQuery>

namespace serrapasso::prova {

// Members are built in the order the class declares them: http needs the address of a postino that
// already exists, and registro needs protocollo and its clock. Reordering the declarations would
// break this.
GruppoSulPostino::GruppoSulPostino(QStringList argomenti, bool seguiAttese)
    : postino(std::move(argomenti), {}, seguiAttese)
    , http(postino.indirizzo())
    , registro(protocollo, protocollo.adesso())
{}

// The envelope is the whole body here, unlike invia(), which wraps it under "busta". Any status
// but 200 throws, so a failed setup stops the test at once.
QCoro::Task<> GruppoSulPostino::pubblica(Json busta)
{
    const RispostaPostino r = co_await http.post(QStringLiteral("/v1/registro"), busta);
    if (r.stato != 200)
        throw std::runtime_error("registro rifiutato: " + std::to_string(r.stato) + " " +
                                 r.errore().toStdString());
}

QCoro::Task<> GruppoSulPostino::fonda()
{
    // The key is pinned before the first record is sent, and anything but 0 counts as failure.
    if (postino.fissaGenesi(kAnna.pub()) != 0)
        throw std::runtime_error("fissa-genesi non riuscito");
    const QString carloEmail = QStringLiteral("carlo@esempio.it");
    co_await pubblica(registro.genesi(kAnna));
    co_await pubblica(registro.ambito(kAnna, QStringLiteral("sito")));
    const QStringList progetti{QStringLiteral("sito")};
    // Carlo's own record goes out before the device and the computer that carry his address.
    Json persona = registro.persona(kAnna, carloEmail, QStringLiteral("collega"), progetti);
    co_await pubblica(std::move(persona));
    co_await pubblica(registro.dispositivo(kAnna, kAnna2.pub()));
    co_await pubblica(registro.dispositivo(kAnna, kCarlo.pub(), carloEmail));
    co_await pubblica(registro.host(kAnna, kHostAnna.pub()));
    co_await pubblica(registro.host(kAnna, kHostCarlo.pub(), carloEmail));
}

QCoro::Task<QList<Json>> GruppoSulPostino::leggiRegistro(const Firmatario& chi)
{
    QList<Json> voci;
    for (;;) {
        // Starts from 0, then asks from the last seq read: if the page ended at 7, the next path
        // has da=7. The path changes with each page, so each one is signed anew.
        const QString percorso = QStringLiteral("/v1/registro?da=") +
                                 QString::number(voci.isEmpty() ? 0 : voci.back()["seq"].get<qint64>());
        const RispostaPostino pagina = co_await http.getFirmato(percorso, chi, protocollo);
        if (pagina.stato != 200)
            throw std::runtime_error("registro non letto: " + pagina.errore().toStdString());
        for (const Json& v : pagina.corpo["voci"])
            voci.append(v);
        // The relay says whether more follows; the length of a page is not used to guess it.
        if (!pagina.corpo["altre"].get<bool>())
            co_return voci;
    }
}

QCoro::Task<RispostaPostino> GruppoSulPostino::invia(Json busta, std::optional<QString> firmaToken)
{
    Json corpo{{"busta", std::move(busta)}};
    // The token's signature travels beside the envelope, not inside it, and the key is absent when
    // none is given.
    if (firmaToken)
        corpo["firma_token"] = u8(*firmaToken);
    co_return co_await http.post(QStringLiteral("/v1/host/richieste"), corpo);
}

QCoro::Task<RispostaPostino> GruppoSulPostino::esito(const HostDiProva& host, QString id, int attendi)
{
    // The wait is part of the query and so of the signed path.
    const QString percorso =
        QStringLiteral("/v1/host/richieste/") + id + QStringLiteral("?attendi=") + QString::number(attendi);
    co_return co_await http.getFirmato(percorso, host.chiave(), protocollo);
}

Json GruppoSulPostino::risposta(const DispositivoDiProva& da, const QString& id, const QString& esito) const
{
    // Only "approvata" sets modo to "una-volta"; any other outcome leaves it null. The voce is
    // fixed to "sito/db", so the request being answered should be for that one.
    const bool si = esito == QLatin1String("approvata");
    Json dati{{"richiesta", u8(id)},
              {"esito", u8(esito)},
              {"modo", si ? Json("una-volta") : Json()},
              {"permesso", nullptr},
              {"voce", "sito/db"},
              {"scade", nullptr},
              {"nota", nullptr},
              {"sigillo", "sigillato-per-la-sessione"},
              {"creata", protocollo.adesso()}};
    return Json{{"busta", protocollo.busta(QStringLiteral("risposta"), dati, da.chiave())}};
}

Json GruppoSulPostino::deposito(const QString& permesso, const QString& voce, const QString& bustaPub,
                                const Json& campi, const Firmatario& da, std::optional<qint64> creato) const
{
    // permesso and voce go both inside the seal and in the open part below. They come from the
    // same arguments, so the two copies agree.
    const Json valori{{"permesso", u8(permesso)}, {"voce", u8(voce)}, {"campi", campi}};
    return protocollo.busta(QStringLiteral("deposito"),
                            Json{{"permesso", u8(permesso)},
                                 {"voce", u8(voce)},
                                 {"busta_pub", u8(bustaPub)},
                                 {"sigillo", u8(protocollo.sigilla(valori, bustaPub))},
                                 {"revisione_voce", "r1"},
                                 {"creato", creato.value_or(protocollo.adesso())}},
                            da);
}

} // namespace serrapasso::prova
