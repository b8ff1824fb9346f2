#pragma once

#include "guardia_connessioni.h"

#include <optional>
#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QString>

namespace serrapasso {

// What the programs of our servers do at start, the same for each.

// A whole file, or std::runtime_error naming it.
QByteArray leggiFile(const QString& percorso);

// The TLS set-up of this PEM certificate and RSA key; a file that cannot be
// read or parsed raises std::runtime_error.
QSslConfiguration configurazioneTls(const QString& certificato, const QString& chiave);

// Listens (HTTPS when tls is given) with every connection under a guard of
// these limits, and prints "<nome> in ascolto su http(s)://IP:PORT" on
// stdout, the line tests and scripts wait for; raises std::runtime_error
// when it cannot.
void ascolta(QAbstractHttpServer& server, const char* nome, const QString& indirizzo, quint16 porta,
             const std::optional<QSslConfiguration>& tls, const LimitiConnessioni& limiti);

// A port as typed: 0 to 65535, else std::runtime_error.
quint16 portaDi(const QString& testo);

} // namespace serrapasso
