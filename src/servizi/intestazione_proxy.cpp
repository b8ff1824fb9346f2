/*
 * Parses the binary PROXY v2 header that opens a balancer's connection, and the list of networks
 * allowed to send one. Leggi keeps no state between calls, so a caller passes the bytes again from
 * the first one as more arrive, until the result is no longer incompleta. LeggiRetiFidate turns
 * the option's text into networks, and inReti matches a peer against them.
 */
#include "intestazione_proxy.h"

#include <stdexcept>

namespace serrapasso {

namespace {

// Holds a NUL in the middle, so comparisons must pass lunghezzaFirma explicitly: a C-string read
// would stop after four bytes.
constexpr char firma[] = "\r\n\r\n\0\r\nQUIT\n";
constexpr qsizetype lunghezzaFirma = 12;

// Big-endian. The casts to quint8 keep a signed char from extending its sign: bytes 0x01 0xBB give
// 443. The caller guarantees that da + 1 is in range.
quint16 numero16(QByteArrayView b, qsizetype da)
{
    return static_cast<quint16>((static_cast<quint8>(b[da]) << 8) | static_cast<quint8>(b[da + 1]));
}

} // namespace

IntestazioneProxy IntestazioneProxy::leggi(QByteArrayView byte)
{
    IntestazioneProxy i;
    // Wrong from its first differing byte: no waiting for a header that cannot be one.
    const qsizetype visti = std::min(byte.size(), lunghezzaFirma);
    if (byte.first(visti) != QByteArrayView(firma, visti)) {
        i.esito = Esito::invalida;
        return i;
    }
    if (byte.size() < 16)
        return i;
    const auto versioneComando = static_cast<quint8>(byte[12]);
    const auto famiglia = static_cast<quint8>(byte[13]);
    const qsizetype resto = numero16(byte, 14);
    const bool locale = versioneComando == 0x20;
    // Checked before waiting for the rest, so a declared length above 512 is refused at once
    // instead of being buffered.
    if ((versioneComando != 0x21 && !locale) || 16 + resto > massima) {
        i.esito = Esito::invalida;
        return i;
    }
    if (byte.size() < 16 + resto)
        return i;
    const QByteArrayView indirizzi = byte.sliced(16, resto);
    // Source address at 0, destination at 4, source port at 8, destination port at 10: 12 bytes,
    // so the shortest such header is 28 in all. Anything after them is skipped but still counted
    // in lunghezza.
    if (!locale && famiglia == 0x11) { // TCP over IPv4
        if (resto < 12) {
            i.esito = Esito::invalida;
            return i;
        }
        const quint32 ip = (static_cast<quint32>(numero16(indirizzi, 0)) << 16) | numero16(indirizzi, 2);
        i.indirizzo = QHostAddress(ip);
        i.porta = numero16(indirizzi, 8);
    } else if (!locale && famiglia == 0x21) { // TCP over IPv6
        // Two 16-byte addresses, then two ports: the source port sits at 32.
        if (resto < 36) {
            i.esito = Esito::invalida;
            return i;
        }
        Q_IPV6ADDR ip;
        for (int k = 0; k < 16; ++k)
            ip[k] = static_cast<quint8>(indirizzi[k]);
        i.indirizzo = QHostAddress(ip);
        i.porta = numero16(indirizzi, 32);
    }
    i.esito = Esito::valida;
    i.lunghezza = 16 + resto;
    return i;
}

QList<ReteFidata> leggiRetiFidate(const QString& elenco)
{
    QList<ReteFidata> reti;
    for (const QString& voce : elenco.split(u',', Qt::SkipEmptyParts)) {
        const QString testo = voce.trimmed();
        ReteFidata rete = QHostAddress::parseSubnet(testo);
        // A bare address matches only itself, hence the full prefix.
        if (!testo.contains(u'/')) {
            const QHostAddress indirizzo(testo);
            rete = {indirizzo, indirizzo.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
        }
        // Qt also takes inet_aton's short forms ("10.0.0" is 10.0.0.0): only whole quads here.
        const QString indirizzo = testo.section(u'/', 0, 0);
        const bool quartinaMonca = !indirizzo.contains(u':') && indirizzo.count(u'.') != 3;
        if (rete.first.isNull() || quartinaMonca)
            throw std::runtime_error("--proxy-fidati: «" + testo.left(60).toStdString() +
                                     "» non è un indirizzo né una rete (10.0.0.5, 10.0.0.0/24, fd00::/8)");
        reti.append(rete);
    }
    return reti;
}

bool inReti(const QHostAddress& indirizzo, const QList<ReteFidata>& reti)
{
    // An IPv4 client on a dual-stack socket comes as ::ffff:a.b.c.d.
    bool v4 = false;
    const quint32 ip4 = indirizzo.toIPv4Address(&v4);
    const QHostAddress visto = v4 ? QHostAddress(ip4) : indirizzo;
    for (const ReteFidata& rete : reti)
        if (visto.isInSubnet(rete))
            return true;
    return false;
}

} // namespace serrapasso
