// The download of a release file: streamed, bounded by the signed length,
// checked by its SHA-256, and never left half-written.

#include "aggiornamenti.h"
#include "cartella_scaricamenti.h"
#include "core/comune/attesa.h"
#include "core/comune/testi_errore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

namespace serrapasso {

namespace {

// "20 min"-like times as the messages say them: whole seconds, else milliseconds.
QString durata(std::chrono::milliseconds t)
{
    return t.count() % 1000 == 0 ? QString::number(t.count() / 1000) + QStringLiteral(" s")
                                 : QString::number(t.count()) + QStringLiteral(" ms");
}

enum class Fine
{
    finita,
    termine,
    silenzio,
};

} // namespace

QCoro::Task<QString> Aggiornamenti::scarica(Manifest manifest, Avanzamento avanzamento, QString cartella)
{
    const FileRilascio* mio = manifest.mio(m_piattaforma);
    if (!mio)
        throw ErroreAggiornamento(QStringLiteral("il rilascio non ha il file di questo sistema"));
    const FileRilascio voce = *mio;
    preparaCartella(cartella);
    const QString percorso = QDir(cartella).filePath(voce.nome);
    std::unique_ptr<QFile> file = apriDestinazione(percorso);

    static const QRegularExpression barreFinali(QStringLiteral("/+$"));
    QString base = m_postino;
    base.remove(barreFinali);
    QNetworkRequest domanda(QUrl(base + QStringLiteral("/scarica/") + voce.nome));
    QNetworkReply* risposta = m_rete->get(domanda);
    // What is not read yet (an error page we skip) waits in a bounded buffer.
    risposta->setReadBufferSize(256 * 1024);

    // Everything below runs in the reply's signals, one chunk at a time; the
    // context object takes the connections with it when this frame ends.
    QObject contesto;
    QCryptographicHash impronta(QCryptographicHash::Sha256);
    qint64 ricevuti = 0;
    int stato = 0;
    bool oltre = false;
    bool nonScritto = false;
    Attesa<Fine> fine;
    const auto risolvi = fine.risolutore();
    QTimer scadenza;
    QTimer silenzio;
    scadenza.setSingleShot(true);
    silenzio.setSingleShot(true);

    // Once, and not over an error Qt already set (an HTTP status): it complains.
    const auto ferma = [&] {
        if (risposta->isRunning() && risposta->error() == QNetworkReply::NoError)
            risposta->abort();
    };
    const auto leggi = [&] {
        if (stato == 0)
            stato = risposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (stato != 200 || oltre || nonScritto) {
            ferma();
            return;
        }
        silenzio.start(silenzioScaricamento);
        while (risposta->bytesAvailable() > 0) {
            const QByteArray pezzo = risposta->read(risposta->bytesAvailable());
            ricevuti += pezzo.size();
            // Past the signed length: this chunk is neither hashed nor written.
            if (ricevuti > voce.byte) {
                oltre = true;
                ferma();
                return;
            }
            impronta.addData(pezzo);
            if (file->write(pezzo) != pezzo.size()) {
                nonScritto = true;
                ferma();
                return;
            }
            if (avanzamento)
                avanzamento(ricevuti, voce.byte);
        }
    };
    QObject::connect(risposta, &QNetworkReply::readyRead, &contesto, leggi);
    QObject::connect(risposta, &QNetworkReply::finished, &contesto, [&] {
        if (risposta->error() == QNetworkReply::NoError)
            leggi();
        risolvi(Fine::finita);
    });
    QObject::connect(&scadenza, &QTimer::timeout, &contesto, [&] {
        risolvi(Fine::termine);
        ferma();
    });
    QObject::connect(&silenzio, &QTimer::timeout, &contesto, [&] {
        risolvi(Fine::silenzio);
        ferma();
    });
    scadenza.start(termineScaricamento);
    silenzio.start(silenzioScaricamento);
    const Fine come = co_await fine;
    scadenza.stop();
    silenzio.stop();
    const QNetworkReply::NetworkError errore = risposta->error();
    if (stato == 0)
        stato = risposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QObject::disconnect(risposta, nullptr, &contesto, nullptr);
    risposta->deleteLater();
    file->close();

    // By its path: a QFile opened on a descriptor has no name to remove.
    const auto fallisce = [&percorso](const QString& messaggio) {
        QFile::remove(percorso);
        return ErroreAggiornamento(messaggio);
    };
    if (come == Fine::termine)
        throw fallisce(QStringLiteral("scaricamento non finito entro ") + durata(termineScaricamento));
    if (come == Fine::silenzio)
        throw fallisce(QStringLiteral("scaricamento fermo: niente dal postino per ") +
                       durata(silenzioScaricamento));
    if (stato == 0)
        throw fallisce(QStringLiteral("file non scaricabile: ") + testoRete(errore));
    if (stato != 200)
        throw fallisce(QStringLiteral("file non scaricabile (") + QString::number(stato) + u')');
    if (nonScritto)
        throw fallisce(QStringLiteral("non riesco a scrivere il file scaricato in ") + cartella);
    if (ricevuti != voce.byte)
        throw fallisce(QStringLiteral("il file scaricato è di ") + QString::number(ricevuti) +
                       QStringLiteral(" byte invece di ") + QString::number(voce.byte));
    if (QString::fromLatin1(impronta.result().toHex()) != voce.sha256)
        throw fallisce(QStringLiteral("l'impronta del file scaricato non è quella del manifest"));
    co_return percorso;
}

} // namespace serrapasso
