/*
 * Turns a request for some fields of an item into their values. chiediValori checks the arguments,
 * swaps the text for a name learnt earlier when there is one, and has chiediCome build the
 * envelope, send it and wait. The outcome goes to valoriDellEsito, which folds the group's state
 * again, checks the signer and opens either a deposit or a person's answer. Both paths compare the
 * envelope with what was asked, then do the same with the sealed content. The name found is kept
 * through ArchivioHost, so that the next request for the same text can use it.
 */
#include "chiesta.h"

#include "core/proto/base64url.h"
#include "core/proto/errore_protocollo.h"
#include "core/proto/limiti_richiesta.h"
#include "errore_tessel.h"
#include "testo_esterno.h"

#include <algorithm>
#include <cstdio>
#include <QSet>

namespace serrapasso {

namespace {

// The prefix keeps an item's token apart from other secrets in the same archive: "sito/db" is kept
// as "token-sito/db".
QString nomeToken(const QString& voce)
{
    return QStringLiteral("token-") + voce;
}

// Format characters are refused along with controls: a right-to-left override (U+202E) or a zero
// width space (U+200B) would make a name look different from what it is.
bool conControlli(const QString& testo)
{
    return std::any_of(testo.cbegin(), testo.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    });
}

// Whether anyone can ever answer: the devices drop a request whose host may
// not ask for the item, or that no person of the group may approve.
void controllaChiCiSia(const Stato& stato, const QString& host, const QString& voce)
{
    // Two separate conditions must hold: at least one device belongs to a person who may approve
    // the item, and this host may ask for it. Devices with no person are passed over.
    bool qualcuno = false;
    for (const auto& [pub, dispositivo] : stato.dispositivi()) {
        const Persona* persona = stato.personaDi(pub);
        qualcuno = qualcuno || (persona && stato.puoApprovare(persona->email, voce));
    }
    if (!qualcuno || !stato.hostPuoChiedere(host, voce))
        throw ErroreTessel(QStringLiteral("nessuno nel gruppo può approvare «") + voce +
                           QStringLiteral("» per questo computer: controlla il nome e il progetto"));
}

// A deposit answers only for what was asked: this item, a permission in
// force in our own fold for this computer and for the key that opens it,
// covering the fields asked; the seal must say the same.
QCoro::Task<ValoriVoce> valoriDelDeposito(HostTessel& host, const Stato& stato, const Json& busta,
                                          QString voce, QStringList campi)
{
    const Protocollo& protocollo = host.protocollo();
    const Json deposito = protocollo.apri(busta, QStringLiteral("deposito"));
    if (testoDi(membro(deposito, "voce")) != voce)
        throw ErroreTessel(QStringLiteral("il postino manda il deposito di un'altra voce: scartato"));
    const QString id = testoDi(membro(deposito, "permesso"));
    // The deposit supplies only the permission's id; the terms come from our own state, and the
    // deposit is measured against them.
    const Permesso* permesso = stato.permessoValido(id);
    if (!permesso || permesso->store() || permesso->voce != voce ||
        (permesso->host != QLatin1String("*") && permesso->host != host.chiave().pub()) ||
        !permesso->copre(campi) || testoDi(membro(deposito, "busta_pub")) != permesso->bustaPub)
        throw ErroreTessel(QStringLiteral("il postino manda un deposito senza un permesso in vigore per "
                                          "questa richiesta: scartato"));
    CoppiaBusta chiave = co_await host.coppiaSessione();
    // A token permission is bound to the token's keys, not to the session's. The token kept here
    // must give the signing key the permission names before its envelope pair replaces the
    // session's.
    if (permesso->perToken()) {
        const std::optional<QByteArray> token = co_await host.archivio().segreto(nomeToken(voce));
        if (!token || protocollo.tokenPubbliche(*token).second != permesso->firmaPub)
            throw ErroreTessel(QStringLiteral("deposito per un token che questo computer non ha: scartato"));
        chiave = protocollo.tokenChiavi(*token).first;
    }
    // The deposit's busta_pub was already matched with the permission; now the pair about to open
    // the seal must match as well, so a deposit for an earlier session stops here with a clear
    // message.
    if (chiave.pub() != permesso->bustaPub)
        throw ErroreTessel(QStringLiteral("deposito per un'altra sessione: scartato"));
    const Json valori = protocollo.dissigilla(testoDi(membro(deposito, "sigillo")), chiave);
    if (testoDi(membro(valori, "voce")) != voce || testoDi(membro(valori, "permesso")) != id ||
        !membro(valori, "campi").is_object())
        throw ErroreTessel(QStringLiteral("sigillo di un altro deposito: scartato"));
    // The device that deposited saw the item go (renamed or deleted): said inside the seal.
    if (membro(valori, "mancante") == Json(true))
        co_return ValoriVoce{Json::object(), voce, true};
    co_return ValoriVoce{valori["campi"], voce, false};
}

// Unlike a deposit, an answer is tied to one request by its id, checked on the envelope and again
// inside the seal.
QCoro::Task<ValoriVoce> valoriDellaRisposta(HostTessel& host, const Json& busta, QString id, QString voce)
{
    const Protocollo& protocollo = host.protocollo();
    const Json r = protocollo.apri(busta, QStringLiteral("risposta"));
    if (testoDi(membro(r, "richiesta")) != id)
        throw ErroreTessel(QStringLiteral("risposta a un'altra richiesta: scartata"));
    // The device answers with the name of the item it found for the text
    // asked ("sito/db" finds "sito/db — produzione"): only its project must be the one asked.
    if (const Json& altra = membro(r, "voce");
        !altra.is_null() && Stato::progettoDellaVoce(testoDi(altra)) != Stato::progettoDellaVoce(voce))
        throw ErroreTessel(QStringLiteral("risposta per una voce di un altro progetto: scartata"));
    // Only "approvata" goes on; a missing or unknown outcome counts as a refusal. The error
    // carries ErroreTessel::rifiutata, so callers can tell it from a failure.
    if (membro(r, "esito") != "approvata") {
        const QString nota = testoDi(membro(r, "nota"));
        throw ErroreTessel(QStringLiteral("rifiutata") +
                               (nota.isEmpty() ? QString() : QStringLiteral(": ") + citato(nota)),
                           ErroreTessel::rifiutata);
    }
    const CoppiaBusta sessione = co_await host.coppiaSessione();
    const Json valori = protocollo.dissigilla(testoDi(membro(r, "sigillo")), sessione);
    if (testoDi(membro(valori, "richiesta")) != id || !membro(valori, "campi").is_object())
        throw ErroreTessel(QStringLiteral("sigillo di un'altra richiesta: scartato"));
    // The permission names the item found: its token is kept under that name,
    // which later requests for the same text ask by.
    const QString trovata = membro(r, "voce").is_string() ? testoDi(r["voce"]) : voce;
    // Awaited before the values are returned, so a token that cannot be saved fails the request
    // instead of being lost silently.
    if (const Json& token = membro(valori, "token"); !token.is_null())
        co_await host.archivio().salvaSegreto(nomeToken(trovata), ub64u(testoDi(token)));
    co_return ValoriVoce{valori["campi"], trovata, false};
}

} // namespace

// Lengths are measured in two ways: names in UTF-16 units, the reason in UTF-8 bytes. An "è"
// counts one in `voce` and two in `motivo`.
void controllaChiesta(const QString& voce, const QStringList& campi, const QString& motivo)
{
    if (voce.trimmed().isEmpty() || voce.size() > voceMassima || conControlli(voce))
        throw ErroreTessel(QStringLiteral("nome della voce non valido (da 1 a 200 caratteri, senza caratteri "
                                          "di controllo)"));
    if (campi.isEmpty() || campi.size() > campiMassimi)
        throw ErroreTessel(QStringLiteral("--campi vuole da 1 a 50 nomi"));
    // A repeated field is refused, not merged: "utente,utente" throws at the second one.
    QSet<QString> visti;
    for (const QString& c : campi) {
        if (c.isEmpty() || c.size() > campoMassimo || conControlli(c) || visti.contains(c))
            throw ErroreTessel(QStringLiteral("nome di campo non valido o ripetuto: ") +
                               c.left(campoMassimo));
        visti.insert(c);
    }
    if (motivo.toUtf8().size() > motivoMassimo)
        throw ErroreTessel(QStringLiteral("--motivo troppo lungo (al massimo 1 KiB)"));
}

QCoro::Task<ValoriVoce> valoriDellEsito(HostTessel& host, QString id, QString voce, QStringList campi,
                                        Json esito)
{
    // Folded after the answer: a permission granted with it is in the ledger now.
    const Stato stato = co_await host.stato();
    const Json& busta = esito["busta"];
    // The signer is checked against the fresh state before either path opens the envelope. `busta`
    // refers into `esito`, which this coroutine owns by value.
    verificaFirmatario(stato, busta, voce);
    try {
        // The inner tasks are awaited inside the try, so their protocol errors are caught here.
        // Waiting here also keeps `stato` and `busta` alive while they use them by reference.
        if (esito["stato"] == "deposito")
            co_return co_await valoriDelDeposito(host, stato, busta, voce, campi);
        co_return co_await valoriDellaRisposta(host, busta, id, voce);
    } catch (const ErroreProtocollo& e) {
        throw ErroreTessel(QStringLiteral("risposta non valida: ") + e.messaggio());
    }
}

namespace {

// A name a request may carry: one a device answered with, or a file kept, that
// breaks the request rules would make every later request for the text fail.
bool nomeAmmesso(const QString& nome)
{
    // These are the same three rules controllaChiesta applies to `voce`; the two must change
    // together, or a kept name could fail where the typed text would pass.
    return !nome.trimmed().isEmpty() && nome.size() <= voceMassima && !conControlli(nome);
}

} // namespace

void imparaNome(HostTessel& host, const QString& testo, const QString& nome)
{
    if (nome.isEmpty())
        return;
    // An empty name makes tieniNome drop the pair. "sito/db" answered as "sito/db — produzione" is
    // kept; a name equal to the text, or one not allowed, clears what was there.
    host.archivio().tieniNome(host.genesi(), testo, nome == testo || !nomeAmmesso(nome) ? QString() : nome);
}

namespace {

// Sends one request under exactly the name given and returns its values; choosing between a kept
// name and the typed text is up to chiediValori.
QCoro::Task<ValoriVoce> chiediCome(HostTessel& host, QString voce, QStringList campi, QString motivo,
                                   Json contesto)
{
    const Protocollo& protocollo = host.protocollo();
    // Taken before sending, to stop a request nobody could answer and to judge the token. The
    // outcome is read against a newer state.
    const Stato prima = co_await host.stato();
    controllaChiCiSia(prima, host.chiave().pub(), voce);
    const CoppiaBusta sessione = co_await host.coppiaSessione();
    std::optional<QByteArray> token = co_await host.archivio().segreto(nomeToken(voce));
    // A token whose permission ended matches nothing: drop it, so that a
    // session permission or a person can answer instead.
    if (token && !prima.trovaPermesso(voce, host.chiave().pub(), std::nullopt, QStringLiteral("lettura"),
                                      protocollo.tokenPubbliche(*token).second)) {
        co_await host.archivio().togliSegreto(nomeToken(voce));
        token.reset();
    }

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
    // The token's public signing key must be in the data before the envelope is made, because the
    // proof below signs the finished envelope.
    if (token)
        dati["token_firma_pub"] = u8(protocollo.tokenPubbliche(*token).second);
    const Json busta = protocollo.busta(QStringLiteral("richiesta"), dati, host.chiave());
    if (token)
        prova = protocollo.firmaToken(busta, protocollo.tokenChiavi(*token).second);

    // Filled only when the caller passed an object. "voce" is the name used in this request, which
    // may differ from the "testo" chiediValori recorded, so both are there when the wait is taken
    // up again.
    if (contesto.is_object()) {
        contesto["voce"] = u8(voce);
        contesto["campi"] = lista;
        contesto["sessione"] = u8(host.sessione());
    }
    const Json esito = co_await host.inviaEAttendi(busta, prova, contesto);
    co_return co_await valoriDellEsito(host, id, voce, campi, esito);
}

ErroreTessel voceMancante(const QString& voce)
{
    return ErroreTessel(QStringLiteral("la voce ") + citato(voce) +
                        QStringLiteral(" non è più nel vault (rinominata o tolta): chiedi il nome nuovo, "
                                       "tessel nomi lo mostra"));
}

} // namespace

// Makes at most two requests: one under the kept name and, if the item is reported gone, one with
// the text as written. With no usable kept name only the second is made.
QCoro::Task<ValoriVoce> chiediValori(HostTessel& host, QString voce, QStringList campi, QString motivo,
                                     Json contesto)
{
    controllaChiesta(voce, campi, motivo);
    // Recorded before any kept name takes its place, so the context still holds what was typed.
    if (contesto.is_object())
        contesto["testo"] = u8(voce);
    // The kept name is checked again, since it comes from a file; one that breaks the rules is
    // passed over and the text is asked as written.
    if (const std::optional<QString> tenuto = host.archivio().nomeTenuto(host.genesi(), voce);
        tenuto && nomeAmmesso(*tenuto)) {
        std::fprintf(stderr, "tessel: %s si chiede come %s, il nome trovato l'ultima volta\n",
                     qPrintable(citato(voce)), qPrintable(citato(*tenuto)));
        ValoriVoce valori = co_await chiediCome(host, *tenuto, campi, motivo, contesto);
        // Only a deposit can set `mancante`. A refusal throws instead, so it leaves the pair in
        // place and does not start a second request.
        if (!valori.mancante) {
            imparaNome(host, voce, valori.voce);
            co_return valori;
        }
        // Dropped before the retry, so that even if the retry fails the next call does not start
        // from the vanished name.
        host.archivio().tieniNome(host.genesi(), voce, QString());
        std::fprintf(stderr, "tessel: %s non è più nel vault: chiedo %s come scritto\n",
                     qPrintable(citato(*tenuto)), qPrintable(citato(voce)));
    }
    // `contesto` was copied into the first call, so the "voce" written there does not carry over
    // to this one.
    ValoriVoce valori = co_await chiediCome(host, voce, campi, motivo, contesto);
    if (valori.mancante)
        throw voceMancante(voce);
    imparaNome(host, voce, valori.voce);
    co_return valori;
}

} // namespace serrapasso
