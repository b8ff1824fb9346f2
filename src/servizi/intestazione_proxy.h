#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QPair>

namespace serrapasso {

// The client behind a balancer, as its PROXY protocol v2 header names it
// (HAProxy's `send-proxy-v2`): the binary header comes before anything else
// the connection carries, TLS included.
struct IntestazioneProxy
{
    enum class Esito
    {
        incompleta, // more bytes are needed
        valida,
        invalida
    };

    Esito esito = Esito::incompleta;
    qsizetype lunghezza = 0; // bytes of the whole header, when valid
    // The client's address and port; null for a LOCAL header (the balancer's own
    // health check) or an address family other than TCP over IPv4 or IPv6.
    QHostAddress indirizzo;
    quint16 porta = 0;

    // The largest header accepted: addresses and a few TLVs.
    static constexpr qsizetype massima = 16 + 512;

    // Reads the header at the start of `byte`: incompleta until all of it
    // came, invalida as soon as the bytes cannot be one.
    static IntestazioneProxy leggi(QByteArrayView byte);
};

// Addresses and networks (CIDR) whose connections start with a PROXY header.
using ReteFidata = QPair<QHostAddress, int>;

// "10.0.0.1,10.1.0.0/16,::1": each a network; std::runtime_error naming a wrong one.
QList<ReteFidata> leggiRetiFidate(const QString& elenco);
bool inReti(const QHostAddress& indirizzo, const QList<ReteFidata>& reti);

} // namespace serrapasso
