#include "avvio_server.h"

#include <cstdio>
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

void impostaTls(QAbstractHttpServer& server, const QString& certificato, const QString& chiave)
{
    const QSslCertificate cert(leggiFile(certificato), QSsl::Pem);
    const QSslKey k(leggiFile(chiave), QSsl::Rsa, QSsl::Pem);
    if (cert.isNull() || k.isNull())
        throw std::runtime_error("certificato o chiave TLS non leggibili");
    server.sslSetup(cert, k);
}

void ascolta(QAbstractHttpServer& server, const char* nome, const QString& indirizzo, quint16 porta, bool tls)
{
    const quint16 p = server.listen(QHostAddress(indirizzo), porta);
    if (p == 0)
        throw std::runtime_error("non riesco ad ascoltare su " + indirizzo.toStdString() + ":" +
                                 std::to_string(porta));
    std::printf("%s in ascolto su %s://%s:%u\n", nome, tls ? "https" : "http", qPrintable(indirizzo), p);
    std::fflush(stdout);
}

} // namespace serrapasso
