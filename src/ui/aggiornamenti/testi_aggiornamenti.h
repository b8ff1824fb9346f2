#pragma once

#include "core/aggiornamenti/aggiornamenti.h"

#include <optional>
#include <QString>
#include <QStringList>

namespace serrapasso {

// What the update row reads from the application state.
struct StatoRigaAggiornamenti
{
    bool conChiave = true; // a release key is set
    std::optional<Controllo> controllo;
    std::optional<double> progresso; // a download runs: 0 to 1
    std::optional<QString> errore;
};

// The row's lines: the version, the state of the last check, the last failure.
QStringList righeAggiornamenti(const StatoRigaAggiornamenti& s);

// A size in MB with one decimal, as the confirmation writes it: " (5.0 MB)".
QString dimensioneMB(qint64 byte);

// The confirmation's title and paragraphs for installing the manifest's release.
struct TestiDialogo
{
    QString titolo;
    QString corpo;
};
TestiDialogo testiAggiornaOra(const Manifest& manifest);

// "Da fare a mano": `messaggio` first when given, then where the file is.
TestiDialogo testiDaFareAMano(const std::optional<QString>& messaggio,
                              const std::optional<QString>& versione);

// How an installation that does not replace itself (a package) is updated.
QString comeSiAggiornaQui();

} // namespace serrapasso
