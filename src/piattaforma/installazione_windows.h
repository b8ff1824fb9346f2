#pragma once

#include "installazione_aggiornamento.h"

#include <chrono>
#include <functional>

namespace serrapasso {

// Self-update on Windows: the release ZIP unpacked next to the application
// folder P (PowerShell's Expand-Archive) into P.nuova, which must hold
// serrapasso.exe at its top; P written once as a test; then a cmd script,
// started detached, waits for this process id to be gone, moves P to P.prima
// and P.nuova to P (putting P back if that fails) and starts the new version.
// Plain Qt, so its script is built and tested on every platform; it runs on
// Windows only.
class InstallazioneWindows : public InstallazioneAggiornamento
{
public:
    // `cartella`: P; `esci`: ends the application.
    InstallazioneWindows(QString cartella, std::function<void()> esci);

    bool puoInstallare() const override { return true; }
    QCoro::Task<> installa(QString file, QString versione) override;

    std::chrono::milliseconds attesaProgrammi{std::chrono::minutes(2)};

    // At start: the folder set aside by the last swap goes; a failure waits for the next start.
    static void buttaVersionePrecedente(const QString& cartella);

    // The swap script's text, CR LF line ends, for that process and those folders.
    static QString copioneScambio(qint64 pid, const QString& cartella, const QString& nuova,
                                  const QString& prima);
    // The PowerShell command that unpacks `archivio` into `nuova`, quotes doubled.
    static QString comandoScompatta(const QString& archivio, const QString& nuova);

private:
    QString m_cartella;
    std::function<void()> m_esci;
};

} // namespace serrapasso
