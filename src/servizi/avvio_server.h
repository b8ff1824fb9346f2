#pragma once

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QString>

namespace serrapasso {

// What the programs of our servers do at start, the same for each.

// A whole file, or std::runtime_error naming it.
QByteArray leggiFile(const QString& percorso);

// Serves HTTPS with this PEM certificate and RSA key; a file that cannot be
// read or parsed raises std::runtime_error.
void impostaTls(QAbstractHttpServer& server, const QString& certificato, const QString& chiave);

// Listens and prints "<nome> in ascolto su http(s)://IP:PORT" on stdout, the
// line tests and scripts wait for; raises std::runtime_error when it cannot.
void ascolta(QAbstractHttpServer& server, const char* nome, const QString& indirizzo, quint16 porta,
             bool tls);

} // namespace serrapasso
