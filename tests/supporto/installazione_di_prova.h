#pragma once

#include "piattaforma/installazione_aggiornamento.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFile>
#include <QStringList>

namespace serrapasso::prova {

// Records what it was asked to install and the file's bytes; a real one would
// end the process. `puo`: whether this installation replaces itself.
class InstallazioneDiProva : public InstallazioneAggiornamento
{
public:
    bool puo = true;
    QStringList installati;
    QByteArray contenuto;

    bool puoInstallare() const override { return puo; }
    QCoro::Task<> installa(QString file, QString versione) override
    {
        installati.append(versione);
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            contenuto = f.readAll();
        co_return;
    }
};

} // namespace serrapasso::prova
