#include "info_gruppo.h"

#include "core/comune/risposta_limitata.h"
#include "core/comune/testi_errore.h"
#include "core/proto/errore_protocollo.h"
#include "core/proto/protocollo.h"
#include "core/stato/stato.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace serrapasso {

namespace {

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
    return indirizzo.remove(barreFinali);
}

QCoro::Task<InfoGruppo> leggiGruppo(QNetworkAccessManager* rete, QString indirizzo,
                                    std::chrono::milliseconds termine)
{
    const QString postino = normalizzaPostino(indirizzo);
    QNetworkRequest richiesta(QUrl(postino + QStringLiteral("/v1/gruppo")));
    QNetworkReply* risposta = rete->get(richiesta);
    limitaRisposta(risposta, 1024 * 1024);
    // A deadline for the whole answer: a relay that trickles a byte at a
    // time does not keep the set-up screen waiting.
    QTimer scadenza;
    scadenza.setSingleShot(true);
    QObject::connect(&scadenza, &QTimer::timeout, risposta, &QNetworkReply::abort);
    scadenza.start(termine);
    co_await risposta;
    const bool scaduta = !scadenza.isActive();
    scadenza.stop();
    risposta->deleteLater();
    if (scaduta)
        throw ErroreProtocollo(QStringLiteral("postino non raggiungibile: nessuna risposta intera in ") +
                               QString::number(termine.count()) + QStringLiteral(" ms"));
    const QByteArray corpo = leggiLimitata(risposta);
    const QVariant codice = risposta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!codice.isValid())
        throw ErroreProtocollo(QStringLiteral("postino non raggiungibile: ") + testoRete(risposta->error()));
    const int stato = codice.toInt();
    if (stato == 404) {
        InfoGruppo vuota;
        vuota.postino = postino;
        co_return vuota;
    }
    if (stato != 200)
        throw ErroreProtocollo(QStringLiteral("il postino risponde ") + QString::number(stato));
    const Json json = leggiJsonOScarta(corpo);
    co_return InfoGruppo::daJson(postino, json);
}

} // namespace serrapasso
