#pragma once

#include <QByteArray>
#include <QString>

namespace serrapasso {

// The relay's download page for the releases folder it serves: the signed
// manifest's version, each file with its size and SHA-256, the Debian
// packages, and how to install and check them. Everything shown comes from
// the manifest, checked against its own signature, and is escaped; without
// a readable manifest the page says so. It takes no input.
QByteArray paginaDownload(const QString& cartellaRilasci);

} // namespace serrapasso
