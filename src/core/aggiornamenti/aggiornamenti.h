#pragma once

#include "manifest.h"

#include <chrono>
#include <functional>
#include <optional>
#include <QCoroTask>
#include <QString>

class QNetworkAccessManager;

namespace serrapasso {

class Protocollo;

// What a check found.
struct Controllo
{
    enum class Esito
    {
        aggiornata,    // this build is not older than the release
        cePiuNuova,    // the release is newer
        nonSupportata, // no self-update here (no key, no manifest, no file for this system)
    };
    Esito esito = Esito::aggiornata;
    std::optional<Manifest> manifest;
    std::optional<QString> messaggio;
};

// One check of the releases the group's relay serves under /scarica/:
// the signed manifest against the pinned release key and the manifest
// already seen. Short-lived: one object per check.
class Aggiornamenti
{
public:
    // The answer's size, and the time for all of it.
    static constexpr qint64 byteMassimiManifest = 1024 * 1024;
    static constexpr std::chrono::milliseconds termine{30'000};

    Aggiornamenti(const Protocollo& protocollo, QString postino, QString chiave, QNetworkAccessManager* rete,
                  QString piattaforma = piattaformaCorrente());

    // Raises ErroreAggiornamento for a refused manifest or status, ErroreRete
    // (or another Errore) when the relay cannot be reached.
    QCoro::Task<Controllo> controlla(qint64 visto);

    // Received and expected bytes, after every chunk taken.
    using Avanzamento = std::function<void(qint64 ricevuti, qint64 totali)>;
    // Streams this platform's file of `manifest` from <postino>/scarica/ into
    // `cartella` (made ours alone): it stops at the first chunk past the
    // manifest's length, then checks the length and the SHA-256. Every failure
    // is an ErroreAggiornamento and leaves no file behind. Returns the path.
    QCoro::Task<QString> scarica(Manifest manifest, Avanzamento avanzamento, QString cartella);
    // The whole transfer's time, and the longest silence within it.
    std::chrono::milliseconds termineScaricamento{std::chrono::minutes(20)};
    std::chrono::milliseconds silenzioScaricamento{std::chrono::seconds(30)};

private:
    const Protocollo& m_protocollo;
    QString m_postino;
    QString m_chiave;
    QNetworkAccessManager* m_rete;
    QString m_piattaforma;
};

} // namespace serrapasso
