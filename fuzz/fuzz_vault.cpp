// Arbitrary bytes as the answers of a vault server that lies: prelogin,
// login, renewal, refused calls and a whole sync. The first byte picks the
// answer and its HTTP status. So that the decryption and everything after it
// are reached, not only the MAC check, texts in the answer are sealed before
// it is read: "~text" under the key the answer is read with, "^text" under
// the organization's key, "@privata" becomes the user's RSA key sealed under
// the user key and "@org" the organization key sealed for that RSA key.

#include "core/vault/accesso_vault.h"
#include "core/vault/catalogo.h"
#include "core/vault/cifrario.h"
#include "core/vault/decifra.h"
#include "core/vault/errore_vault.h"
#include "core/vault/risposte.h"

#include <cstdint>

using namespace serrapasso;

namespace {

struct Chiavi
{
    QByteArray master = QByteArray(32, '\x11');
    QByteArray utente = QByteArray(64, '\x22');
    QByteArray organizzazione = QByteArray(64, '\x33');
    ChiavePrivataRsa rsa = nuovaChiaveRsa();
    QString privataSigillata = enc2(QByteArrayView(pkcs8Di(rsa)), utente);
    QString orgSigillata = encRsa(organizzazione, pubblicaDi(rsa));
};

// Depth is already bounded by the parse, so this walk is too.
void sigilla(Json& valore, const Chiavi& k, const QByteArray& chiave)
{
    if (valore.is_structured()) {
        for (Json& figlio : valore)
            sigilla(figlio, k, chiave);
        return;
    }
    if (!valore.is_string())
        return;
    const QString testo = qs(valore.get<std::string>());
    if (testo == QLatin1String("@privata"))
        valore = u8(k.privataSigillata);
    else if (testo == QLatin1String("@org"))
        valore = u8(k.orgSigillata);
    else if (testo.startsWith(u'~'))
        valore = u8(enc2(testo.mid(1), chiave));
    else if (testo.startsWith(u'^'))
        valore = u8(enc2(testo.mid(1), k.organizzazione));
}

const int stati[] = {200, 400, 401, 404, 500};

void leggi(const Chiavi& k, std::uint8_t scelta, const QByteArray& corpo)
{
    const int stato = stati[(scelta / 6) % std::size(stati)];
    Json risposta = _json(corpo, stato);
    switch (scelta % 6) {
    case 0:
        (void)giriDelPrelogin(risposta, QStringLiteral("https://vault.esempio.it"));
        return;
    case 1: {
        const QByteArray stirata = stretch(k.master);
        sigilla(risposta, k, stirata);
        (void)credenzialiDallAccesso(risposta, stato, k.master, 1'800'000'000, std::nullopt);
        return;
    }
    case 2: {
        const Credenziali vecchie{.accessToken = QStringLiteral("a"),
                                  .refreshToken = QStringLiteral("r"),
                                  .scadenza = 0,
                                  .chiave = k.utente,
                                  .ricorda = std::nullopt};
        (void)credenzialiRinnovate(risposta, vecchie, 1'800'000'000);
        return;
    }
    case 3:
        (void)erroreAccesso(risposta, stato);
        (void)motivoDelVault(risposta, stato);
        return;
    default: {
        // The answer's own bytes first (the sync reads them with its own
        // parser), then with its placeholders sealed so the items decrypt.
        ChiaviVault chiavi;
        try {
            (void)decifraSync(corpo, k.utente, chiavi);
        } catch (const ErroreVault&) {
        }
        sigilla(risposta, k, k.utente);
        const QList<Voce> voci = decifraSync(QByteArray::fromStdString(risposta.dump()), k.utente, chiavi);
        (void)catalogoNomi(voci, [](const Voce&) { return true; });
        return;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n)
{
    static const Chiavi chiavi;
    if (n < 1)
        return 0;
    const QByteArray corpo(reinterpret_cast<const char*>(dati) + 1, static_cast<qsizetype>(n - 1));
    // What the client turns into a message for the person; anything else
    // escaping is a fault.
    try {
        leggi(chiavi, dati[0], corpo);
    } catch (const ErroreVault&) {
    } catch (const Serve2FA&) {
    } catch (const Errore&) {
    }
    return 0;
}
