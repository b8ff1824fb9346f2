// Arbitrary bytes against the release manifest: read as a whole served
// document, and (past the first byte) as a payload we sign with the release
// key, so the rules behind the signature are reached too. Whatever comes in,
// the answer is a manifest that keeps the rules, or an ErroreAggiornamento.

#include "core/aggiornamenti/manifest.h"
#include "core/proto/protocollo.h"
#include "supporto/registro_di_prova.h"

#include <cstdint>
#include <cstdlib>
#include <QRegularExpression>

using namespace serrapasso;

namespace {

struct Contesto
{
    Protocollo protocollo;
    Firmatario rilasci = prova::chiave(40);
};

void controlla(const Contesto& c, QByteArrayView testo)
{
    try {
        const Manifest m = verificaManifest(c.protocollo, testo, c.rilasci.pub(), 10);
        static const QRegularExpression forma(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
        if (!forma.match(m.versione).hasMatch() || m.creato < 10)
            std::abort();
        for (const auto& [piattaforma, f] : m.file)
            if (f.byte < 1 || f.byte > 1'073'741'824 || f.sha256.size() != 64 ||
                f.nome == QLatin1String("..") || f.nome.contains(u'/'))
                std::abort();
    } catch (const ErroreAggiornamento&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t quanti)
{
    static const Contesto c;
    const QByteArrayView testo(reinterpret_cast<const char*>(dati), static_cast<qsizetype>(quanti));
    controlla(c, testo);
    // The same bytes as the payload, signed: the rules after the signature.
    const Json payload = leggiJsonOScarta(testo);
    if (payload.is_object())
        controlla(c, QByteArray::fromStdString(
                         c.protocollo.busta(QStringLiteral("versioni"), payload, c.rilasci).dump()));
    return 0;
}
