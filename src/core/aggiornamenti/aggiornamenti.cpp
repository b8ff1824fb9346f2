#include "aggiornamenti.h"

#include "core/comune/risposta_limitata.h"
#include "core/comune/testi_errore.h"
#include "core/proto/errore_protocollo.h"
#include "core/proto/protocollo.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

namespace serrapasso {

Aggiornamenti::Aggiornamenti(const Protocollo& protocollo, QString postino, QString chiave,
                             QNetworkAccessManager* rete, QString piattaforma)
    : m_protocollo(protocollo)
    , m_postino(std::move(postino))
    , m_chiave(std::move(chiave))
    , m_rete(rete)
    , m_piattaforma(std::move(piattaforma))
{}

QCoro::Task<Controllo> Aggiornamenti::controlla(qint64 visto)
{
    Controllo c;
    if (m_chiave.isEmpty()) {
        c.esito = Controllo::Esito::nonSupportata;
        c.messaggio = QStringLiteral("nessuna chiave dei rilasci fissata");
        co_return c;
    }
    static const QRegularExpression barreFinali(QStringLiteral("/+$"));
    QString base = m_postino;
    base.remove(barreFinali);
    QNetworkRequest richiesta(QUrl(base + QStringLiteral("/scarica/versioni.json")));
    QNetworkReply* risposta = m_rete->get(richiesta);
    limitaRisposta(risposta, byteMassimiManifest);
    // A deadline for the whole answer, not only for silences.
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
                               QString::number(termine.count()) + QStringLiteral(" s"));
    const QByteArray corpo = leggiLimitata(risposta);
    const QVariant codice = risposta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!codice.isValid())
        throw ErroreProtocollo(QStringLiteral("postino non raggiungibile: ") + testoRete(risposta->error()));
    const int stato = codice.toInt();
    if (stato == 404) {
        c.esito = Controllo::Esito::nonSupportata;
        c.messaggio = QStringLiteral("questa installazione non pubblica un manifest");
        co_return c;
    }
    if (stato != 200)
        throw ErroreAggiornamento(QStringLiteral("manifest non raggiungibile (") + QString::number(stato) +
                                  u')');
    Manifest m = verificaManifest(m_protocollo, corpo, m_chiave, visto);
    if (!m.mio(m_piattaforma)) {
        c.esito = Controllo::Esito::nonSupportata;
        c.messaggio = QStringLiteral("il rilascio non ha il file di questo sistema");
    } else {
        c.esito =
            confrontaVersioni(m.versione) > 0 ? Controllo::Esito::cePiuNuova : Controllo::Esito::aggiornata;
    }
    c.manifest = std::move(m);
    co_return c;
}

} // namespace serrapasso
