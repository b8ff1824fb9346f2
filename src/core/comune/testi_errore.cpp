/*
 * Maps Qt's error codes for requests, sockets and files to fixed Italian sentences. The three
 * functions are independent and keep no state; codes that call for the same explanation share a
 * sentence, and a code without its own case gets a general one, so the result is never empty.
 */
#include "testi_errore.h"

namespace serrapasso {

// Meant for a reply that ended without an HTTP status: Qt also has codes for HTTP refusals such as
// 404, and those would only get the general sentence here.
QString testoRete(QNetworkReply::NetworkError errore)
{
    switch (errore) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connessione rifiutata");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("il server ha chiuso la connessione");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("indirizzo sconosciuto");
    case QNetworkReply::TimeoutError:
    // Qt reports an aborted reply, including one stopped by its transfer timeout, as cancelled, so
    // it reads as a timeout.
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("nessuna risposta in tempo");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("connessione sicura non riuscita (certificato non valido?)");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("rete non disponibile");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("il proxy non ha lasciato passare la richiesta");
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return QStringLiteral("indirizzo non supportato");
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("reindirizzamento rifiutato");
    // NoError lands here as well, so ask only after a failure.
    default:
        return QStringLiteral("errore di rete");
    }
}

// Uses the same words as testoRete for the causes both share, so that a person reads one sentence
// whether the request or the socket failed; a change to one belongs in the other too.
QString testoSocket(QAbstractSocket::SocketError errore)
{
    switch (errore) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("connessione rifiutata");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("il server ha chiuso la connessione");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("indirizzo sconosciuto");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("nessuna risposta in tempo");
    case QAbstractSocket::SslHandshakeFailedError:
        return QStringLiteral("connessione sicura non riuscita (certificato non valido?)");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("rete non disponibile");
    default:
        return QStringLiteral("errore di rete");
    }
}

// The sentences name no file and some lean on one named before them ("non si apre", "non riesco a
// sostituirlo"), so the caller has to say which file it was.
QString testoFile(QFileDevice::FileError errore)
{
    switch (errore) {
    case QFileDevice::PermissionsError:
        return QStringLiteral("permesso negato");
    case QFileDevice::OpenError:
        return QStringLiteral("non si apre");
    case QFileDevice::ReadError:
        return QStringLiteral("errore di lettura");
    case QFileDevice::WriteError:
        return QStringLiteral("errore di scrittura (disco pieno?)");
    case QFileDevice::RenameError:
    case QFileDevice::CopyError:
        return QStringLiteral("non riesco a sostituirlo");
    default:
        return QStringLiteral("errore del file system");
    }
}

} // namespace serrapasso
