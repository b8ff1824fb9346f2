#pragma once

#include <QByteArrayView>
#include <QString>

namespace serrapasso {

// A text frame from a device's socket, read without trusting it: its "tipo"
// and, for "accesso", the key and the signature of the challenge. A frame that
// is not a JSON object has an empty "tipo"; a missing or non-text key or
// signature leaves `completo` false.
struct FrameDispositivo
{
    QString tipo;
    QString pub;
    QString firma;
    bool completo = false;

    static FrameDispositivo leggi(QByteArrayView utf8);
};

} // namespace serrapasso
