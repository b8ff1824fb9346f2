/*
 * Turns a typed address into a checked description of the group a relay serves. leggiGruppo
 * normalises the address, fetches a size-limited answer and hands its JSON to daJson, which
 * validates it field by field. Anything malformed is thrown as ErroreProtocollo, so callers never
 * see a partly checked result.
 */
#include "info_gruppo.h"

#include "core/comune/get_limitato.h"
#include "core/proto/errore_protocollo.h"
#include "core/proto/protocollo.h"
#include "core/stato/stato.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace serrapasso {

namespace {

// Null means not given, while any other value that is not a string is an error rather than being
// ignored.
std::optional<QString> testoOpzionale(const Json& risposta, const char* chiave)
{
    const Json& valore = membro(risposta, chiave);
    if (valore.is_null())
        return std::nullopt;
    if (!valore.is_string())
        throw ErroreProtocollo(QStringLiteral("risposta del postino non valida: «") +
                               QString::fromLatin1(chiave) + QStringLiteral("» non è un testo"));
    return qs(valore.get<std::string>());
}

// The vault a relay names gets the master password's hash: only over TLS,
// unless it runs on this very machine (a sandbox, a test vault).
QString vaultDalPostino(const QString& indirizzo)
{
    const QUrl url(indirizzo, QUrl::StrictMode);
    const QHostAddress host(url.host());
    const bool locale = url.host() == QLatin1String("localhost") || host.isLoopback();
    const bool https = url.scheme() == QLatin1String("https");
    if (!url.isValid() || url.host().isEmpty() ||
        !(https || (url.scheme() == QLatin1String("http") && locale)))
        throw ErroreProtocollo(QStringLiteral("il postino indica un vault che non usa https: ") +
                               indirizzo.left(200) +
                               QStringLiteral(" (la password principale non si manda in chiaro)"));
    return indirizzo;
}

} // namespace

// The address comes from the caller, not from the answer, so a relay cannot redirect the group
// elsewhere.
InfoGruppo InfoGruppo::daJson(const QString& postino, const Json& risposta)
{
    if (!risposta.is_object())
        throw ErroreProtocollo(QStringLiteral("risposta del postino non valida"));
    InfoGruppo info;
    info.postino = postino;
    info.nome = testoOpzionale(risposta, "nome");
    info.genesi = testoOpzionale(risposta, "genesi");
    // The code is computed here from the key, never taken from the relay's
    // word: a relay serving its own genesis cannot show the real group's code.
    if (info.genesi) {
        try {
            info.codice = Protocollo().codiceAbbinamento(Stato::_pub32(Json(u8(*info.genesi))));
        } catch (const std::exception&) {
            throw ErroreProtocollo(
                QStringLiteral("risposta del postino non valida: «genesi» non è una chiave"));
        }
    }
    info.vault = testoOpzionale(risposta, "vault");
    if (info.vault)
        info.vault = vaultDalPostino(*info.vault);
    info.versione = testoOpzionale(risposta, "versione");
    // Only a JSON true counts; a missing field, a number or the text "true" all give false.
    info.creato = membro(risposta, "creato") == Json(true);
    return info;
}

QString normalizzaPostino(const QString& testo)
{
    QString indirizzo = testo.trimmed();
    if (indirizzo.isEmpty())
        throw ErroreProtocollo(QStringLiteral("scrivi l'indirizzo del postino"));
    if (!indirizzo.contains(QLatin1String("://")))
        indirizzo.prepend(QStringLiteral("https://"));
    const QUrl url(indirizzo, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw ErroreProtocollo(QStringLiteral("indirizzo non valido: ") + testo);
    static const QRegularExpression barreFinali(QStringLiteral("/+$"));
    // Paths are appended with their own leading slash, so one left here would be doubled.
    return indirizzo.remove(barreFinali);
}

QCoro::Task<InfoGruppo> leggiGruppo(QNetworkAccessManager* rete, QString indirizzo,
                                    std::chrono::milliseconds termine)
{
    const QString postino = normalizzaPostino(indirizzo);
    // Named before the wait: GCC 12 may destroy a temporary of a co_await twice.
    const QUrl url(postino + QStringLiteral("/v1/gruppo"));
    const RispostaGet r = co_await getLimitato(rete, url, 1024 * 1024, termine);
    const int stato = r.stato;
    // Not an error: the relay answered but has no group to describe, so only its address is filled
    // in.
    if (stato == 404) {
        InfoGruppo vuota;
        vuota.postino = postino;
        co_return vuota;
    }
    if (stato != 200)
        throw ErroreProtocollo(QStringLiteral("il postino risponde ") + QString::number(stato));
    const Json json = leggiJsonOScarta(r.corpo);
    co_return InfoGruppo::daJson(postino, json);
}

} // namespace serrapasso
