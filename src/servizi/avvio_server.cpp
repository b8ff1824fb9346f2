/*
 * Turns a server's start-up settings into a listening socket, and raises std::runtime_error at the
 * first step that fails. portaDi and configurazioneTls, which loads its files through leggiFile,
 * make values of the kinds ascolta takes. ascolta builds a plain or a TLS listener around one
 * connection guard, and hands it to the HTTP server only once it is listening.
 */
#include "avvio_server.h"

#include "server_sorvegliato.h"

#include <cstdio>
#include <memory>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <stdexcept>

namespace serrapasso {

QByteArray leggiFile(const QString& percorso)
{
    QFile f(percorso);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("non riesco a leggere " + percorso.toStdString());
    return f.readAll();
}

QSslConfiguration configurazioneTls(const QString& certificato, const QString& chiave)
{
    const QSslCertificate cert(leggiFile(certificato), QSsl::Pem);
    // The algorithm is fixed: a key of another kind, such as EC, comes out null and is refused
    // below.
    const QSslKey k(leggiFile(chiave), QSsl::Rsa, QSsl::Pem);
    if (cert.isNull() || k.isNull())
        throw std::runtime_error("certificato o chiave TLS non leggibili");
    QSslConfiguration configurazione = QSslConfiguration::defaultConfiguration();
    configurazione.setLocalCertificate(cert);
    configurazione.setPrivateKey(k);
    return configurazione;
}

void ascolta(QAbstractHttpServer& server, const char* nome, const QString& indirizzo, quint16 porta,
             const std::optional<QSslConfiguration>& tls, const LimitiConnessioni& limiti)
{
    // A child of the HTTP server, which deletes it on its own destruction.
    auto* guardia = new GuardiaConnessioni(limiti, &server);
    std::unique_ptr<QTcpServer> ascolto;
    if (tls) {
        auto ssl = std::make_unique<ServerSslSorvegliato>(guardia);
        ssl->setSslConfiguration(*tls);
        ascolto = std::move(ssl);
    } else {
        ascolto = std::make_unique<ServerTcpSorvegliato>(guardia);
    }
    if (!ascolto->listen(QHostAddress(indirizzo), porta))
        throw std::runtime_error("non riesco ad ascoltare su " + indirizzo.toStdString() + ":" +
                                 std::to_string(porta) + ": " + ascolto->errorString().toStdString());
    // Read back from the socket: with porta 0 the system picks a free port, and the line printed
    // must name that one.
    const quint16 p = ascolto->serverPort();
    server.bind(ascolto.release()); // the HTTP server owns it from here
    std::printf("%s in ascolto su %s://%s:%u\n", nome, tls ? "https" : "http", qPrintable(indirizzo), p);
    // Stdout to a pipe or file is buffered, and whoever waits for the line would not see it yet.
    std::fflush(stdout);
}

quint16 portaDi(const QString& testo)
{
    bool numero = false;
    // Empty text and "-1" fail the parse; 65536 parses and fails the range check.
    const uint porta = testo.toUInt(&numero);
    if (!numero || porta > 65535)
        throw std::runtime_error("porta non valida: " + testo.left(20).toStdString() + " (da 0 a 65535)");
    return static_cast<quint16>(porta);
}

} // namespace serrapasso
