#pragma once

#include "installazione_aggiornamento.h"

#include <chrono>
#include <functional>

namespace serrapasso {

// Self-update of a self-contained Linux install: a folder P holding the
// program "serrapasso" and the marker "serrapasso.installazione". The
// release (a .tar.gz of one top-level folder "serrapasso") is unpacked into
// P.nuova and checked (its program must answer --version with the release's
// version); a detached shell script then waits on the instance lock until
// this process has ended, moves P to P.prima and P.nuova to P (putting P
// back if that fails), and starts the new version. A package install (no
// marker, or under /usr) does not install by itself.
class InstallazioneLinux : public InstallazioneAggiornamento
{
public:
    static constexpr const char* marcatore = "serrapasso.installazione";

    // `cartella`: P; `blocco`: the instance lock file; `esci`: ends the application.
    InstallazioneLinux(QString cartella, QString blocco, std::function<void()> esci);

    bool puoInstallare() const override;
    QCoro::Task<> installa(QString file, QString versione) override;

    // How long the external programs (tar, the new --version) may take.
    std::chrono::milliseconds attesaProgrammi{std::chrono::minutes(2)};

    // At start: P.prima goes, when P and it are both installations of ours.
    static void buttaVersionePrecedente(const QString& cartella);
    // The swap script for these folders and lock: POSIX sh, every value quoted.
    static QString copioneScambio(const QString& cartella, const QString& blocco);

private:
    QCoro::Task<> _scompatta(QString file, QString nuova);

    QString m_cartella;
    QString m_blocco;
    std::function<void()> m_esci;
};

} // namespace serrapasso
