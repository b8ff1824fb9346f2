/*
 * Turns a description in clear into database rows, doing the encryption that a client would do.
 * The whole run happens inside one transaction callback: accounts come first, then organizations
 * with their members and collections, then items. The order matters, because each stage finds ids
 * and keys in maps filled by the earlier ones. Those maps hold the keys unwrapped and last only
 * for the run, while the tables receive them wrapped. A name that cannot be resolved throws out of
 * the callback.
 */
#include "seminatore.h"

#include "core/vault/cifrario.h"
#include "core/vault/corpo_voce.h"

#include <openssl/rand.h>
#include <QDateTime>
#include <QHash>
#include <QRandomGenerator>
#include <QUuid>
#include <stdexcept>

namespace serrapasso {

namespace {

QString nuovoId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The buffer starts uninitialized because RAND_bytes overwrites all n bytes. Any result other than
// 1 must throw, or leftover memory would be used as a key or salt.
QByteArray casuali(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), n) != 1)
        throw std::runtime_error("RAND_bytes non riuscito");
    return b;
}

QString ora()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// The string test also rejects null and other types, and an empty string counts as missing. The
// message includes the enclosing object, so that the faulty entry can be found in a long
// description.
QString testoRichiesto(const Json& oggetto, const char* chiave)
{
    const Json& v = membro(oggetto, chiave);
    if (!v.is_string() || v.get_ref<const std::string&>().empty())
        throw std::invalid_argument(std::string("semina: manca \"") + chiave + "\" in " + oggetto.dump());
    return qs(v.get_ref<const std::string&>());
}

// Null gives nullopt, but an empty string is kept as a value, unlike in testoRichiesto. A value of
// another type makes get throw, so a wrong type is not taken for an absent one.
std::optional<QString> testoFacoltativo(const Json& oggetto, const char* chiave)
{
    const Json& v = membro(oggetto, chiave);
    if (v.is_null())
        return std::nullopt;
    return qs(v.get<std::string>());
}

struct Account
{
    QString id;
    QByteArray chiave;   // user key
    QByteArray pubblica; // SubjectPublicKeyInfo
};

// The collection map belongs to one organization, so two organizations can use the same collection
// name without a clash.
struct Organizzazione
{
    QString id;
    QByteArray chiave;
    QHash<QString, QString> raccolte; // lower-cased name -> id
};

// An item as a client would send it, encrypted under `chiave` (or under an
// own item key wrapped with it).
Json cifraVoce(const Json& v, const QByteArray& chiave)
{
    // The comparison holds only for the JSON boolean true; the string "true" or the number 1
    // leaves the item under the vault key.
    const bool propria = membro(v, "chiave_propria") == true;
    const QByteArray chiaveVoce = propria ? casuali(64) : chiave;
    Campi campi;
    for (const auto& [nome, valore] : oggettoDi(membro(v, "campi")).items())
        campi.metti(qs(nome), testoDi(valore));
    const bool nota = membro(v, "nota_sicura") == true;
    Json corpo = _corpoVoce(chiaveVoce, testoRichiesto(v, "nome"), campi, nota, testoFacoltativo(v, "note"),
                            testoFacoltativo(v, "password"), testoFacoltativo(v, "uri"),
                            testoFacoltativo(v, "utente"));
    // Secure notes skip this block, since writing through corpo["login"] would create that object
    // if the body had none. A `totp` or `altri_uri` given for a note is not read.
    if (!nota) {
        if (const std::optional<QString> totp = testoFacoltativo(v, "totp"))
            corpo["login"]["totp"] = u8(enc2(*totp, chiaveVoce));
        for (const Json& altro : membro(v, "altri_uri"))
            corpo["login"]["uris"].push_back({{"match", 3}, {"uri", u8(enc2(testoDi(altro), chiaveVoce))}});
    }
    // A random item key is kept nowhere else. Without this wrapped copy, the fields encrypted
    // above could not be read again.
    if (propria)
        corpo["key"] = u8(enc2(QByteArrayView(chiaveVoce), chiave));
    return corpo;
}

} // namespace

// Builds the chain a client later walks back: the password and e-mail give the master key, its
// stretched form wraps the random user key, and the user key wraps the RSA private key. Only the
// public key is stored in clear.
QString creaAccount(ArchivioVault& archivio, const QString& email, const QString& nome,
                    const QString& password, int giri)
{
    const QString normalizzata = email.trimmed().toLower();
    const QByteArray master = masterKey(password, normalizzata, giri);
    const QByteArray sale = casuali(16);
    // The password hash is hashed again with a random salt of its own, so the table does not hold
    // the value that masterPasswordHash returns.
    const QByteArray hash = pbkdf2Sha256(masterPasswordHash(master, password).toLatin1(), sale, 1000);
    const QByteArray chiaveUtente = casuali(64);
    const ChiavePrivataRsa rsa = nuovaChiaveRsa();
    const QString id = nuovoId();
    archivio.esegui(
        QStringLiteral("INSERT INTO utenti (id, email, nome, giri, sale, hash, chiave, pubblica, privata,"
                       " revisione) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {id, normalizzata, nome, giri, sale, hash, enc2(QByteArrayView(chiaveUtente), stretch(master)),
         QString::fromLatin1(pubblicaDi(rsa).toBase64()), enc2(QByteArrayView(pkcs8Di(rsa)), chiaveUtente),
         QDateTime::currentMSecsSinceEpoch()});
    return id;
}

void semina(ArchivioVault& archivio, const Json& descrizione)
{
    if (!descrizione.is_object())
        throw std::invalid_argument("semina: la descrizione deve essere un oggetto JSON");
    archivio.transazione([&] {
        QHash<QString, Account> account;
        for (const Json& a : membro(descrizione, "account")) {
            const QString email = testoRichiesto(a, "email").trimmed().toLower();
            const QString password = testoRichiesto(a, "password");
            // The same count must reach creaAccount and the masterKey call below; with different
            // counts the stored user key would not unwrap. 600000 applies when the description
            // gives none.
            const int giri = static_cast<int>(interoDi(membro(a, "iterazioni")).value_or(600000));
            const QString id =
                creaAccount(archivio, email, testoFacoltativo(a, "nome").value_or(email), password, giri);
            if (const std::optional<QString> totp = testoFacoltativo(a, "totp"))
                archivio.esegui(QStringLiteral("UPDATE utenti SET totp = ? WHERE id = ?"), {*totp, id});
            if (membro(a, "mail2fa") == true)
                archivio.esegui(QStringLiteral("UPDATE utenti SET mail2fa = 1 WHERE id = ?"), {id});
            // The user key is only known to whoever knows the password: unwrap it as a client would.
            const auto riga =
                archivio.riga(QStringLiteral("SELECT chiave, pubblica FROM utenti WHERE id = ?"), {id});
            account.insert(email, Account{id,
                                          dec2(riga->value(QStringLiteral("chiave")).toString(),
                                               stretch(masterKey(password, email, giri))),
                                          QByteArray::fromBase64(
                                              riga->value(QStringLiteral("pubblica")).toByteArray())});
        }
        // Looks up by the same trimmed, lower-cased form used as map key. It returns a reference
        // into the map, which stays valid because nothing is inserted into `account` after this
        // point.
        auto accountDi = [&](const QString& email) -> const Account& {
            const auto it = account.constFind(email.trimmed().toLower());
            if (it == account.cend())
                throw std::invalid_argument("semina: account sconosciuto " + email.toStdString());
            return *it;
        };

        QHash<QString, Organizzazione> organizzazioni;
        for (const Json& o : membro(descrizione, "organizzazioni")) {
            // The organization row stores no key. The key survives only in the copies wrapped for
            // each member below, so an organization without members has a key that nobody can
            // recover.
            Organizzazione org{testoFacoltativo(o, "id").value_or(nuovoId()), casuali(64), {}};
            const QString nome = testoRichiesto(o, "nome");
            archivio.esegui(QStringLiteral("INSERT INTO organizzazioni (id, nome) VALUES (?, ?)"),
                            {org.id, nome});
            QStringList membri;
            for (const Json& m : membro(o, "membri")) {
                const Account& a = accountDi(testoDi(m));
                membri.append(a.id);
                archivio.esegui(QStringLiteral("INSERT INTO membri (org, utente, chiave) VALUES (?, ?, ?)"),
                                {org.id, a.id, encRsa(org.chiave, a.pubblica)});
            }
            for (const Json& r : membro(o, "raccolte")) {
                const QString idRaccolta = testoFacoltativo(r, "id").value_or(nuovoId());
                const QString nomeRaccolta = testoRichiesto(r, "nome");
                archivio.esegui(QStringLiteral("INSERT INTO raccolte (id, org, nome) VALUES (?, ?, ?)"),
                                {idRaccolta, org.id, enc2(nomeRaccolta, org.chiave)});
                QStringList inLettura;
                for (const Json& e : membro(r, "sola_lettura_per"))
                    inLettura.append(accountDi(testoDi(e)).id);
                // Each member gets a row for each collection, and the list only sets the flag:
                // with members A and B and B in `sola_lettura_per`, A gets 0 and B gets 1. Listing
                // an account that is not a member adds no access.
                for (const QString& utente : membri)
                    archivio.esegui(
                        QStringLiteral(
                            "INSERT INTO accessi (raccolta, utente, sola_lettura) VALUES (?, ?, ?)"),
                        {idRaccolta, utente, inLettura.contains(utente) ? 1 : 0});
                org.raccolte.insert(nomeRaccolta.toLower(), idRaccolta);
            }
            // The map stores a copy of org, so this must follow the collections loop; an earlier
            // insert would keep an empty `raccolte`.
            organizzazioni.insert(nome.toLower(), org);
        }

        for (const Json& v : membro(descrizione, "voci")) {
            const QString id = testoFacoltativo(v, "id").value_or(nuovoId());
            const QString quando = ora();
            const std::optional<QString> cestinata =
                membro(v, "cestinata") == true ? std::optional<QString>(quando) : std::nullopt;
            // An organization takes precedence: when it is named, the item's `account` is not read
            // and the `utente` column is left out of the insert.
            if (const std::optional<QString> nomeOrg = testoFacoltativo(v, "organizzazione")) {
                const auto org = organizzazioni.constFind(nomeOrg->toLower());
                if (org == organizzazioni.cend())
                    throw std::invalid_argument("semina: organizzazione sconosciuta " +
                                                nomeOrg->toStdString());
                archivio.esegui(
                    QStringLiteral("INSERT INTO voci (id, org, dati, creata, revisione, cestinata)"
                                   " VALUES (?, ?, ?, ?, ?, ?)"),
                    {id, org->id, qs(cifraVoce(v, org->chiave).dump()), quando, quando,
                     cestinata ? QVariant(*cestinata) : QVariant()});
                for (const Json& r : membro(v, "raccolte")) {
                    // value() returns an empty string for an unknown name, which the next test
                    // turns into an error. Only this item's own organization is searched.
                    const QString idRaccolta = org->raccolte.value(testoDi(r).toLower());
                    if (idRaccolta.isEmpty())
                        throw std::invalid_argument("semina: raccolta sconosciuta " + r.dump());
                    archivio.esegui(
                        QStringLiteral("INSERT INTO voci_raccolte (voce, raccolta) VALUES (?, ?)"),
                        {id, idRaccolta});
                }
            } else {
                const Account& a = accountDi(testoRichiesto(v, "account"));
                archivio.esegui(
                    QStringLiteral("INSERT INTO voci (id, utente, dati, creata, revisione, cestinata)"
                                   " VALUES (?, ?, ?, ?, ?, ?)"),
                    {id, a.id, qs(cifraVoce(v, a.chiave).dump()), quando, quando,
                     cestinata ? QVariant(*cestinata) : QVariant()});
            }
        }
    });
}

} // namespace serrapasso
