#pragma once

#include <QAbstractSocket>
#include <QFileDevice>
#include <QNetworkReply>
#include <QString>

namespace serrapasso {

// Sentences for people in place of a library's English errorString(): what a
// screen or a notification shows must read as the rest of the application.

// Why a request got no HTTP answer.
QString testoRete(QNetworkReply::NetworkError errore);

// Why a socket (the relay's WebSocket) did not open or closed.
QString testoSocket(QAbstractSocket::SocketError errore);

// Why a file could not be read or written.
QString testoFile(QFileDevice::FileError errore);

} // namespace serrapasso
