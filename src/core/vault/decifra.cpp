#include "decifra.h"

#include "cifrario.h"
#include "errore_vault.h"
#include "risposte.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace serrapasso {

namespace {

// A value of an item: a non-empty text decrypts, anything else is none.
std::optional<QString> valore(const Json& cifrato, const QByteArray& chiave)
{
    const std::optional<QString> t = _testo(cifrato);
    if (!t || t->isEmpty())
        return std::nullopt;
    return testoDelVault(dec2(*t, chiave));
}

const Json& oggetto(const Json& valore)
{
    static const Json vuoto = Json::object();
    return valore.is_object() ? valore : vuoto;
}

const Json& lista(const Json& valore)
{
    static const Json vuota = Json::array();
    return valore.is_array() ? valore : vuota;
}

void leggiOrganizzazioni(const Json& profilo, const QByteArray& chiaveUtente, ChiaviVault& chiavi)
{
    const std::optional<QString> privata = _testo(_k(profilo, "privateKey"));
    const Json& organizzazioni = _k(profilo, "organizations");
    if (!privata || !organizzazioni.is_array() || organizzazioni.empty())
        return;
    const ChiavePrivataRsa rsa = chiavePrivataPkcs8(dec2(*privata, chiaveUtente));
    for (const Json& org : organizzazioni) {
        const std::optional<QString> avvolta = _testo(_k(org, "key"));
        const std::optional<QString> id = _testo(_k(org, "id"));
        if (!avvolta || !id)
            continue;
        try {
            chiavi.chiaviOrganizzazioni.insert(*id, decRsa(*avvolta, rsa));
        } catch (const ErroreVault&) {
            // an organization whose key we cannot open is simply not ours to read
        }
    }
}

void leggiRaccolte(const Json& risposta, ChiaviVault& chiavi)
{
    for (const Json& raccolta : lista(_k(risposta, "collections"))) {
        const std::optional<QString> org = _testo(_k(raccolta, "organizationId"));
        const std::optional<QString> nome = _testo(_k(raccolta, "name"));
        const std::optional<QString> id = _testo(_k(raccolta, "id"));
        if (!org || !nome || !id || !chiavi.chiaviOrganizzazioni.contains(*org))
            continue;
        chiavi.organizzazioniRaccolte.insert(*id, *org);
        if (_k(raccolta, "readOnly") == true)
            chiavi.raccolteInLettura.insert(*id);
        try {
            chiavi.nomiRaccolte.metti(*id,
                                      testoDelVault(dec2(*nome, chiavi.chiaviOrganizzazioni.value(*org))));
        } catch (const ErroreVault&) {
            // the collection stays known, without a name
        }
    }
}

} // namespace

QByteArray chiaveDellaVoce(const Json& voce, const QByteArray& chiave)
{
    if (const std::optional<QString> propria = _testo(_k(voce, "key")))
        return dec2(*propria, chiave);
    return chiave;
}

Voce decifraVoce(const Json& grezza, const QByteArray& chiavePassata,
                 const std::optional<QString>& organizzazione, const QStringList& raccolte)
{
    const QByteArray chiave = chiaveDellaVoce(grezza, chiavePassata);
    const Json& login = oggetto(_k(grezza, "login"));
    Voce v;
    for (const Json& campo : lista(_k(grezza, "fields"))) {
        const std::optional<QString> nome = valore(_k(campo, "name"), chiave);
        const std::optional<QString> contenuto = valore(_k(campo, "value"), chiave);
        if (nome && contenuto)
            v.campi.metti(*nome, *contenuto);
    }
    if (const Json& ssh = _k(grezza, "sshKey"); ssh.is_object()) {
        const std::pair<const char*, const char*> parti[] = {
            {"privateKey", "private_key"}, {"publicKey", "public_key"}, {"keyFingerprint", "fingerprint"}};
        for (const auto& [chiaveJson, nome] : parti) {
            if (const std::optional<QString> contenuto = valore(_k(ssh, chiaveJson), chiave))
                v.campi.metti(QLatin1String(nome), *contenuto);
        }
    }
    const std::optional<QString> id = _testo(_k(grezza, "id"));
    if (!id)
        throw ErroreVault(QStringLiteral("voce del vault senza id"));
    v.id = *id;
    v.nome = valore(_k(grezza, "name"), chiave).value_or(QString());
    if (v.nome.isEmpty())
        v.nome = QStringLiteral("(senza nome)");
    v.revisione = _testo(_k(grezza, "revisionDate")).value_or(QString());
    v.utente = valore(_k(login, "username"), chiave);
    v.password = valore(_k(login, "password"), chiave);
    v.totp = valore(_k(login, "totp"), chiave);
    if (const Json& uris = lista(_k(login, "uris")); !uris.empty())
        v.uri = valore(_k(uris.front(), "uri"), chiave);
    v.note = valore(_k(grezza, "notes"), chiave);
    v.organizzazione = organizzazione;
    v.raccolte = raccolte;
    v.grezzo = grezza;
    return v;
}

QList<Voce> decifraSync(const Json& risposta, const QByteArray& chiaveUtente, ChiaviVault& chiavi)
{
    const Json& profilo = oggetto(_k(risposta, "profile"));
    ChiaviVault nuove;
    leggiOrganizzazioni(profilo, chiaveUtente, nuove);
    leggiRaccolte(risposta, nuove);
    chiavi = std::move(nuove);

    const Json& grezze = lista(_k(risposta, "ciphers"));
    std::vector<std::optional<Voce>> decifrate(grezze.size());
    const auto decifraDa = [&](std::size_t inizio, std::size_t fine) {
        for (std::size_t i = inizio; i < fine; ++i) {
            const Json& grezza = grezze[i];
            if (!_k(grezza, "deletedDate").is_null())
                continue; // in the trash
            const std::optional<QString> org = _testo(_k(grezza, "organizationId"));
            if (org && !chiavi.chiaviOrganizzazioni.contains(*org))
                continue;
            QStringList raccolte;
            for (const Json& id : lista(_k(grezza, "collectionIds"))) {
                const QString* nome = id.is_string()
                                          ? chiavi.nomiRaccolte.trova(qs(id.get_ref<const std::string&>()))
                                          : nullptr;
                if (nome)
                    raccolte.append(*nome);
            }
            decifrate[i] = decifraVoce(grezza, org ? chiavi.chiaviOrganizzazioni.value(*org) : chiaveUtente,
                                       org, raccolte);
        }
    };

    // Thousands of items are thousands of independent decryptions: spread them
    // over the cores, each thread on its own slice, read-only on the rest.
    const std::size_t fili = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    const std::size_t fetta = (grezze.size() + fili - 1) / std::max<std::size_t>(fili, 1);
    std::vector<std::exception_ptr> errori(fili);
    {
        std::vector<std::jthread> lavoratori;
        for (std::size_t f = 1; f < fili && f * fetta < grezze.size(); ++f) {
            lavoratori.emplace_back([&, f] {
                try {
                    decifraDa(f * fetta, std::min(grezze.size(), (f + 1) * fetta));
                } catch (...) {
                    errori[f] = std::current_exception();
                }
            });
        }
        try {
            decifraDa(0, std::min(grezze.size(), fetta));
        } catch (...) {
            errori[0] = std::current_exception();
        }
    }
    // The first failing item in the server's order decides the error.
    for (const std::exception_ptr& e : errori) {
        if (e)
            std::rethrow_exception(e);
    }
    QList<Voce> voci;
    voci.reserve(static_cast<qsizetype>(grezze.size()));
    for (std::optional<Voce>& v : decifrate) {
        if (v)
            voci.append(std::move(*v));
    }
    return voci;
}

} // namespace serrapasso
