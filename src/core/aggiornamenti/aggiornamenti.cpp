/*
 * Runs one update check: it fetches the relay's manifest within a size and time limit, has
 * verificaManifest judge it, and compares the release with this build. A missing key, a 404 and a
 * release without a file for this platform are normal results with a message, while other statuses
 * and refused manifests are thrown.
 */
#include "aggiornamenti.h"

#include "core/comune/get_limitato.h"
#include "core/proto/protocollo.h"

#include <QRegularExpression>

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
    // Tested before the request: without a key no answer could be verified, so the relay is not
    // asked at all.
    if (m_chiave.isEmpty()) {
        c.esito = Controllo::Esito::nonSupportata;
        c.messaggio = QStringLiteral("nessuna chiave dei rilasci fissata");
        co_return c;
    }
    static const QRegularExpression barreFinali(QStringLiteral("/+$"));
    QString base = m_postino;
    base.remove(barreFinali);
    const QUrl indirizzo(base + QStringLiteral("/scarica/versioni.json"));
    const RispostaGet r = co_await getLimitato(m_rete, indirizzo, byteMassimiManifest, termine);
    const int stato = r.stato;
    if (stato == 404) {
        c.esito = Controllo::Esito::nonSupportata;
        c.messaggio = QStringLiteral("questa installazione non pubblica un manifest");
        co_return c;
    }
    if (stato != 200)
        throw ErroreAggiornamento(QStringLiteral("manifest non raggiungibile (") + QString::number(stato) +
                                  u')');
    Manifest m = verificaManifest(m_protocollo, r.corpo, m_chiave, visto);
    // A release without our file is reported as unsupported even when its version is newer, since
    // there would be nothing to download.
    if (!m.mio(m_piattaforma)) {
        c.esito = Controllo::Esito::nonSupportata;
        c.messaggio = QStringLiteral("il rilascio non ha il file di questo sistema");
    } else {
        c.esito =
            confrontaVersioni(m.versione) > 0 ? Controllo::Esito::cePiuNuova : Controllo::Esito::aggiornata;
    }
    // Set even when this system has no file, so the caller can still read the version and notes.
    // The move comes last because `m` is used above.
    c.manifest = std::move(m);
    co_return c;
}

} // namespace serrapasso
