#pragma once

#include <QCoroTask>
#include <QString>

namespace serrapasso {

// Installing a downloaded and checked release file on this platform.
class InstallazioneAggiornamento
{
public:
    virtual ~InstallazioneAggiornamento() = default;
    // Whether this installation may replace itself (else it is updated some
    // other way: its package, or by hand).
    virtual bool puoInstallare() const = 0;
    // Installs `file`, the release `versione`: on success the new version
    // takes over and this process ends soon after. Raises ErroreAggiornamento
    // with the sentence to show, leaving the running version as it was.
    virtual QCoro::Task<> installa(QString file, QString versione) = 0;
};

} // namespace serrapasso
