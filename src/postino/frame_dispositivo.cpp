/*
 * Reads a device's text frame into plain fields, leaving defaults where the input does not fit.
 */
#include "frame_dispositivo.h"

#include "core/proto/json.h"

namespace serrapasso {

FrameDispositivo FrameDispositivo::leggi(QByteArrayView utf8)
{
    FrameDispositivo frame;
    const Json m = leggiJsonOScarta(utf8);
    if (!m.is_object())
        return frame;
    frame.tipo = testoDi(membro(m, "tipo"));
    const Json& pub = membro(m, "pub");
    const Json& firma = membro(m, "firma");
    // Checked before get_ref, which throws on a value that is not a string; `tipo` is kept even
    // when this is false.
    frame.completo = pub.is_string() && firma.is_string();
    if (frame.completo) {
        frame.pub = qs(pub.get_ref<const std::string&>());
        frame.firma = qs(firma.get_ref<const std::string&>());
    }
    return frame;
}

} // namespace serrapasso
