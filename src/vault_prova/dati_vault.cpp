// The data endpoints of the test vault: one account's sync, and writes to
// personal items and to organization items in collections it may write.

#include "server_vault.h"

#include <QDateTime>
#include <QUuid>

namespace serrapasso {

namespace {

// UTC text with milliseconds, the form kept in voci.creata and voci.revisione. aggiorna parses
// revisions with the same format, so the two must change together.
QString ora()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// A missing column and a NULL both read as an empty string. Where the difference matters, the code
// looks at the QVariant itself or uses testoONull.
QString s(const QVariantMap& riga, const char* colonna)
{
    return riga.value(QLatin1String(colonna)).toString();
}

// NULL becomes JSON null, while an empty text stays an empty string.
Json testoONull(const QVariant& v)
{
    return v.isNull() ? Json() : Json(u8(v.toString()));
}

// The JSON of a text, escaped as nlohmann writes it, or null.
void aggiungi(QByteArray& testo, const Json& valore)
{
    const std::string scritto = valore.dump();
    testo.append(scritto.data(), static_cast<qsizetype>(scritto.size()));
}

// What a client sends that only the server decides: it is not stored.
Json datiDaSalvare(Json cipher)
{
    // The result is an object whatever the client sent, so the stored text starts with a brace.
    // aggiungiVoce depends on that when it cuts off the first byte.
    if (!cipher.is_object())
        return Json::object();
    // Both spellings go, since clients may send either. A leftover would repeat a name that
    // aggiungiVoce writes: a stored "edit":true would follow a computed "edit":false, and the
    // later one wins when the text is parsed. Erasing an absent name does nothing.
    for (const char* chiave : {"id",
                               "Id",
                               "object",
                               "Object",
                               "revisionDate",
                               "RevisionDate",
                               "creationDate",
                               "CreationDate",
                               "deletedDate",
                               "DeletedDate",
                               "collectionIds",
                               "CollectionIds",
                               "edit",
                               "Edit",
                               "viewPassword",
                               "ViewPassword",
                               "permissions",
                               "Permissions",
                               "organizationId",
                               "OrganizationId",
                               "lastKnownRevisionDate",
                               "LastKnownRevisionDate",
                               "encryptedFor",
                               "EncryptedFor",
                               "encryptedByKeyId",
                               "EncryptedByKeyId",
                               "attachments",
                               "Attachments"})
        cipher.erase(chiave);
    // The default is added when neither spelling is there. Testing one alone would put
    // "favorite":false beside a client's "Favorite":true.
    if (!cipher.contains("favorite") && !cipher.contains("Favorite"))
        cipher["favorite"] = false;
    if (!cipher.contains("reprompt") && !cipher.contains("Reprompt"))
        cipher["reprompt"] = 0;
    return cipher;
}

// An explicit null under the camel-case name counts as absent, so the Pascal-case one is tried
// next. The result is a reference that may point into o, so o must outlive it.
const Json& membroK(const Json& o, const char* camel, const char* pascal)
{
    const Json& a = membro(o, camel);
    return a.is_null() ? membro(o, pascal) : a;
}

// A member's view of an organization. Official clients type every flag of
// it, so every flag is there: a plain member of a plain organization.
Json organizzazioneDelProfilo(const QVariantMap& o, const QString& utente)
{
    // The row comes from the join in sync: id and nome belong to the organization, while chiave
    // comes from membri and is this member's own copy of the key.
    Json org = {{"id", u8(s(o, "id"))}, {"name", u8(s(o, "nome"))}, {"key", u8(s(o, "chiave"))}};
    for (const char* falso : {"usePolicies",
                              "useGroups",
                              "useDirectory",
                              "useEvents",
                              "useApi",
                              "useSso",
                              "useOrganizationDomains",
                              "useKeyConnector",
                              "useScim",
                              "useCustomPermissions",
                              "useResetPassword",
                              "useSecretsManager",
                              "usePam",
                              "useActivateAutofillPolicy",
                              "useAutomaticUserConfirmation",
                              "selfHost",
                              "ssoBound",
                              "resetPasswordEnrolled",
                              "hasPublicAndPrivateKeys",
                              "familySponsorshipAvailable",
                              "keyConnectorEnabled",
                              "familySponsorshipToDelete",
                              "accessSecretsManager",
                              "limitCollectionCreation",
                              "limitCollectionDeletion",
                              "limitItemDeletion",
                              "userIsClaimedByOrganization",
                              "useRiskInsights",
                              "useAdminSponsoredFamilies",
                              "useDisableSMAdsForUsers",
                              "isAdminInitiated",
                              "ssoEnabled",
                              "usePhishingBlocker",
                              "useMyItems",
                              "useInviteLinks"})
        org[falso] = false;
    for (const char* vero : {"enabled", "useTotp", "usersGetPremium", "usePasswordManager",
                             "allowAdminAccessToAllCollectionItems"})
        org[vero] = true;
    Json permessi = Json::object();
    for (const char* p : {"accessEventLogs", "accessImportExport", "accessReports", "createNewCollections",
                          "editAnyCollection", "deleteAnyCollection", "manageGroups", "managePolicies",
                          "manageSso", "manageUsers", "manageResetPassword", "manageScim"})
        permessi[p] = false;
    org["permissions"] = permessi;
    org["status"] = 2; // confirmed
    org["type"] = 2;   // user
    org["seats"] = nullptr;
    org["maxCollections"] = nullptr;
    org["maxStorageGb"] = nullptr;
    org["identifier"] = nullptr;
    org["userId"] = u8(utente);
    // Built from the pair, because membri has no id column of its own: user "u1" in organization
    // "o1" gives "u1.o1". The pair is the primary key there, so a user gets a different value for
    // each organization.
    org["organizationUserId"] = u8(utente + u'.' + s(o, "id"));
    org["providerId"] = nullptr;
    org["providerName"] = nullptr;
    org["providerType"] = nullptr;
    org["familySponsorshipFriendlyName"] = nullptr;
    org["productTierType"] = 3;
    org["keyConnectorUrl"] = nullptr;
    org["familySponsorshipLastSyncDate"] = nullptr;
    org["familySponsorshipValidUntil"] = nullptr;
    org["ssoMemberDecryptionType"] = nullptr;
    org["object"] = "profileOrganization";
    return org;
}

} // namespace

void ServerVault::toccaRevisione(const QString& utente)
{
    // An integer in milliseconds since the epoch, unlike the ISO text that voci.revisione holds.
    // The write methods here call this after their change, for the account that made it.
    m_archivio.esegui(QStringLiteral("UPDATE utenti SET revisione = ? WHERE id = ?"),
                      {QDateTime::currentMSecsSinceEpoch(), utente});
}

// Gathers, per item, its collection ids and whether this account may write to it. Without voce one
// query covers the whole table, which spares sync a query per item. That map also holds items the
// account cannot see, so callers choose the items first and then look them up here.
QHash<QString, ServerVault::RaccolteDellaVoce>
ServerVault::raccolteDelleVoci(const QString& utente, const std::optional<QString>& voce)
{
    QHash<QString, RaccolteDellaVoce> perVoce;
    const QString filtro = voce ? QStringLiteral(" WHERE vr.voce = ?") : QString();
    // The order matters: the placeholder in the join comes before the one in the filter, so utente
    // is bound first.
    QVariantList parametri{utente};
    if (voce)
        parametri.append(*voce);
    // The LEFT JOIN keeps collections this account has no access to, with sola_lettura NULL. Their
    // ids are still listed for the item.
    for (const QVariantMap& r : m_archivio.righe(
             QStringLiteral(
                 "SELECT vr.voce, vr.raccolta, a.sola_lettura FROM voci_raccolte vr LEFT JOIN accessi a"
                 " ON a.raccolta = vr.raccolta AND a.utente = ?") +
                 filtro + QStringLiteral(" ORDER BY vr.rowid"),
             parametri)) {
        RaccolteDellaVoce& suo = perVoce[s(r, "voce")];
        suo.ids.append(s(r, "raccolta"));
        const QVariant solaLettura = r.value(QStringLiteral("sola_lettura"));
        // One writable collection is enough. With rows holding 1, NULL and 0, the first two grant
        // nothing and the third turns scrivibile true; later rows cannot turn it back. The NULL
        // test is needed because toInt() gives 0 for NULL, which would read as write access.
        suo.scrivibile = suo.scrivibile || (!solaLettura.isNull() && solaLettura.toInt() == 0);
    }
    return perVoce;
}

// An item as the sync sends it, written straight as text: what the server
// decides, then the stored body as it stands, with no parsing and re-encoding
// of thousands of cipher strings.
void ServerVault::aggiungiVoce(QByteArray& testo, const QVariantMap& riga, const RaccolteDellaVoce& sue)
{
    // A NULL org marks a personal item, writable by the account it is sent to. An organization
    // item follows its collections.
    const bool scrivibile = riga.value(QStringLiteral("org")).isNull() || sue.scrivibile;
    const char* const vero = scrivibile ? "true" : "false";
    testo.append("{\"id\":");
    aggiungi(testo, u8(s(riga, "id")));
    testo.append(",\"organizationId\":");
    aggiungi(testo, testoONull(riga.value(QStringLiteral("org"))));
    testo.append(",\"folderId\":null,\"collectionIds\":[");
    for (qsizetype i = 0; i < sue.ids.size(); ++i) {
        if (i > 0)
            testo.append(',');
        aggiungi(testo, u8(sue.ids[i]));
    }
    testo.append("],\"revisionDate\":");
    aggiungi(testo, u8(s(riga, "revisione")));
    testo.append(",\"creationDate\":");
    aggiungi(testo, u8(s(riga, "creata")));
    testo.append(",\"deletedDate\":");
    aggiungi(testo, testoONull(riga.value(QStringLiteral("cestinata"))));
    testo.append(",\"edit\":");
    testo.append(vero);
    testo.append(",\"viewPassword\":true,\"permissions\":{\"delete\":");
    testo.append(vero);
    testo.append(",\"restore\":");
    testo.append(vero);
    testo.append("},\"organizationUseTotp\":true,\"attachments\":null,\"object\":\"cipherDetails\"");
    // Trimmed so that the first byte is the opening brace and the size test below is exact: two
    // bytes are "{}", an object with no members.
    const QByteArray dati = riga.value(QStringLiteral("dati")).toByteArray().trimmed();
    if (dati.size() > 2) {
        testo.append(',');
        // The stored opening brace is dropped and its closing one ends the whole item:
        // {"name":"x"} is appended as ,"name":"x"} after the server's members. An empty object
        // takes the other branch, because a comma with nothing after it would be invalid JSON.
        testo.append(QByteArrayView(dati).sliced(1));
    } else {
        testo.append('}');
    }
}

// The same item as JSON, for single answers and Pascal case. A member of the
// stored body that repeats one the server decides wins, in its place.
Json ServerVault::voceComeRisposta(const QVariantMap& riga, const RaccolteDellaVoce& sue)
{
    QByteArray testo;
    // Using the same writer keeps both forms of an item alike. The price is a parse per item,
    // which the text path of sync avoids.
    aggiungiVoce(testo, riga, sue);
    return leggiJson(testo);
}

RispostaHttp ServerVault::sync(const QString& utente)
{
    // utente must be the id of an existing account, because the row is dereferenced when the
    // profile is built.
    const auto u = m_archivio.riga(QStringLiteral("SELECT * FROM utenti WHERE id = ?"), {utente});
    Json organizzazioni = Json::array();
    for (const QVariantMap& o : m_archivio.righe(
             QStringLiteral(
                 "SELECT o.id, o.nome, m.chiave FROM membri m JOIN organizzazioni o ON o.id = m.org"
                 " WHERE m.utente = ? ORDER BY o.rowid"),
             {utente}))
        organizzazioni.push_back(organizzazioneDelProfilo(o, utente));

    // Collections come through accessi, not through membership: a member with no row there gets
    // the organization in the profile but none of its collections.
    Json collezioni = Json::array();
    for (const QVariantMap& r :
         m_archivio.righe(QStringLiteral("SELECT r.id, r.org, r.nome, a.sola_lettura FROM accessi a JOIN "
                                         "raccolte r ON r.id = a.raccolta"
                                         " WHERE a.utente = ? ORDER BY r.rowid"),
                          {utente}))
        collezioni.push_back({{"id", u8(s(r, "id"))},
                              {"organizationId", u8(s(r, "org"))},
                              {"name", u8(s(r, "nome"))},
                              {"externalId", nullptr},
                              {"readOnly", r.value(QStringLiteral("sola_lettura")).toInt() == 1},
                              {"hidePasswords", false},
                              {"manage", false},
                              {"object", "collectionDetails"}});

    // Read once for the whole reply; both branches below look items up in it by id.
    const QHash<QString, RaccolteDellaVoce> raccolte = raccolteDelleVoci(utente, std::nullopt);
    // EXISTS rather than a join, so an item in two collections this account can read comes back
    // once and not twice. Read-only access is enough to see it, and items in the bin are included,
    // told apart by deletedDate.
    const QList<QVariantMap> righe = m_archivio.righe(
        QStringLiteral("SELECT * FROM voci v WHERE v.utente = ? OR EXISTS (SELECT 1 FROM voci_raccolte vr"
                       " JOIN accessi a ON a.raccolta = vr.raccolta WHERE vr.voce = v.id AND a.utente = ?)"
                       " ORDER BY v.rowid"),
        {utente, utente});

    // Either second factor, a TOTP secret or mail codes, makes twoFactorEnabled true.
    // securityStamp is the account id, so it stays the same from one sync to the next.
    const Json profilo = {
        {"id", u8(utente)},
        {"name", u8(s(*u, "nome"))},
        {"email", u8(s(*u, "email"))},
        {"emailVerified", true},
        {"premium", true},
        {"culture", "it-IT"},
        {"twoFactorEnabled", !s(*u, "totp").isEmpty() || u->value(QStringLiteral("mail2fa")).toInt() == 1},
        {"key", u8(s(*u, "chiave"))},
        {"privateKey", u8(s(*u, "privata"))},
        {"securityStamp", u8(utente)},
        {"forcePasswordReset", false},
        {"usesKeyConnector", false},
        {"organizations", organizzazioni},
        {"providers", Json::array()},
        {"providerOrganizations", Json::array()},
        {"object", "profile"}};
    // The Pascal option needs a tree, so each item is parsed here. The text written further down
    // has its camel-case names fixed in the literals.
    if (m_opzioni.pascal) {
        Json voci = Json::array();
        for (const QVariantMap& v : righe)
            voci.push_back(voceComeRisposta(v, raccolte.value(s(v, "id"))));
        return json(Json{{"profile", profilo},
                         {"folders", Json::array()},
                         {"collections", collezioni},
                         {"ciphers", voci},
                         {"policies", Json::array()},
                         {"sends", Json::array()},
                         {"domains", nullptr},
                         {"object", "sync"}});
    }
    // A guess at the final size, so the buffer grows seldom or not at all. With 1000 items of 700
    // bytes it is 4096 + 1000 * (700 + 512) = 1216096 bytes. A guess too low costs a reallocation,
    // nothing more.
    qsizetype stima = 4096;
    for (const QVariantMap& v : righe)
        stima += v.value(QStringLiteral("dati")).toByteArray().size() + 512;
    QByteArray testo;
    testo.reserve(stima);
    testo.append("{\"profile\":");
    aggiungi(testo, profilo);
    testo.append(",\"folders\":[],\"collections\":");
    aggiungi(testo, collezioni);
    testo.append(",\"ciphers\":[");
    for (qsizetype i = 0; i < righe.size(); ++i) {
        if (i > 0)
            testo.append(',');
        // A personal item has no entry in the map; value() then gives a default one, and
        // collectionIds is written as an empty array.
        aggiungiVoce(testo, righe[i], raccolte.value(s(righe[i], "id")));
    }
    testo.append("],\"policies\":[],\"sends\":[],\"domains\":null,\"object\":\"sync\"}");
    return RispostaHttp{200, testo, QByteArrayLiteral("application/json")};
}

// The organization is part of the test: a collection this account may write, but which belongs to
// another organization, gives false. So do a read-only collection and an unknown one.
bool ServerVault::raccoltaScrivibile(const QString& utente, const QString& raccolta, const QString& org)
{
    return m_archivio
        .riga(QStringLiteral("SELECT 1 FROM accessi a JOIN raccolte r ON r.id = a.raccolta"
                             " WHERE a.raccolta = ? AND a.utente = ? AND r.org = ? AND a.sola_lettura = 0"),
              {raccolta, utente, org})
        .has_value();
}

// With conRaccolte the item sits under "cipher" and its collection ids beside it; otherwise the
// body is the item. The checks come before the first write, so a refused request leaves the
// archive as it was.
RispostaHttp ServerVault::crea(const QString& utente, const Json& corpo, bool conRaccolte)
{
    const Json& cipher = conRaccolte ? membroK(corpo, "cipher", "Cipher") : corpo;
    if (!cipher.is_object())
        return json(Json{{"message", "The model state is invalid."}}, 400);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Read once, so that creata and revisione are equal on a new item.
    const QString quando = ora();
    // Taken from the client's item, because datiDaSalvare works on a copy and removes this member
    // from what is stored.
    const QString org = testoDi(membroK(cipher, "organizationId", "OrganizationId"));
    const QString dati = qs(datiDaSalvare(cipher).dump());
    const Json& idRaccolte = membroK(corpo, "collectionIds", "CollectionIds");

    // The org column stays NULL here, which is how voceScrivibile and aggiungiVoce recognize a
    // personal item.
    if (org.isEmpty()) {
        m_archivio.esegui(
            QStringLiteral("INSERT INTO voci (id, utente, dati, creata, revisione) VALUES (?, ?, ?, ?, ?)"),
            {id, utente, dati, quando, quando});
    } else {
        // An organization item lives in at least one collection this account may write.
        if (!conRaccolte || !idRaccolte.is_array() || idRaccolte.empty())
            return json(Json{{"message", "You must select at least one collection."}}, 400);
        // Each requested collection must be writable. If the first is and the second is read-only,
        // the whole request is refused and no row is written.
        for (const Json& r : idRaccolte) {
            if (!raccoltaScrivibile(utente, testoDi(r), org))
                return json(Json{{"message", "You do not have permissions to edit this."}}, 400);
        }
        // Both tables change together. An organization item left without its links would be in no
        // collection, and leggi and sync would not find it. The item goes in first because
        // voci_raccolte refers to it.
        m_archivio.transazione([&] {
            m_archivio.esegui(
                QStringLiteral("INSERT INTO voci (id, org, dati, creata, revisione) VALUES (?, ?, ?, ?, ?)"),
                {id, org, dati, quando, quando});
            // A collection id repeated in the request would break the primary key on the second
            // insert; OR IGNORE lets it pass as one link.
            for (const Json& r : idRaccolte)
                m_archivio.esegui(
                    QStringLiteral("INSERT OR IGNORE INTO voci_raccolte (voce, raccolta) VALUES (?, ?)"),
                    {id, testoDi(r)});
        });
    }
    toccaRevisione(utente);
    // The reply is read back from the archive, so it carries the stored revision, which the client
    // needs for its next update.
    return leggi(utente, id);
}

// Returns the item's row if this account may write it; otherwise it fills perche. Callers pick 404
// or 400 from the start of that text, so the wording and their test must change together.
std::optional<QVariantMap> ServerVault::voceScrivibile(const QString& utente, const QString& id,
                                                       QString& perche)
{
    const auto voce = m_archivio.riga(QStringLiteral("SELECT * FROM voci WHERE id = ?"), {id});
    if (!voce) {
        perche = QStringLiteral("Cipher not found.");
        return std::nullopt;
    }
    if (voce->value(QStringLiteral("org")).isNull()) {
        if (s(*voce, "utente") == utente)
            return voce;
        // Same words as for an id that does not exist, so the reply does not reveal another
        // account's personal item.
        perche = QStringLiteral("Cipher not found.");
        return std::nullopt;
    }
    // One writable collection is enough to change an existing item, while crea asks for write
    // access to each collection it is given.
    const auto scrivibile = m_archivio.riga(
        QStringLiteral("SELECT 1 FROM voci_raccolte vr JOIN accessi a ON a.raccolta = vr.raccolta"
                       " WHERE vr.voce = ? AND a.utente = ? AND a.sola_lettura = 0"),
        {id, utente});
    if (!scrivibile) {
        perche = QStringLiteral("You do not have permissions to edit this.");
        return std::nullopt;
    }
    return voce;
}

RispostaHttp ServerVault::aggiorna(const QString& utente, const QString& id, const Json& corpo)
{
    QString perche;
    const auto voce = voceScrivibile(utente, id, perche);
    if (!voce)
        return json(Json{{"message", u8(perche)}},
                    perche.startsWith(QLatin1String("Cipher not found")) ? 404 : 400);
    // Optional: without this date the update goes ahead and replaces whatever is stored.
    const Json& ultima = membroK(corpo, "lastKnownRevisionDate", "LastKnownRevisionDate");
    if (ultima.is_string() && qs(ultima.get_ref<const std::string&>()) != s(*voce, "revisione")) {
        // Differing texts can still name the same instant, such as 10:00:00.500Z and
        // 12:00:00.500+02:00 on one day, so they are compared as dates. A text that does not parse
        // is treated as out of date.
        const QDateTime nota =
            QDateTime::fromString(qs(ultima.get_ref<const std::string&>()), Qt::ISODateWithMs);
        const QDateTime attuale = QDateTime::fromString(s(*voce, "revisione"), Qt::ISODateWithMs);
        if (!nota.isValid() || nota != attuale)
            return json(Json{{"message",
                              "The cipher you are updating is out of date. Please save your work, sync your"
                              " vault, and try again."}},
                        400);
    }
    // The body is replaced whole, not merged. Owner, organization, collections, creation date and
    // bin state keep their values. The new revision makes a later save carrying the old date fail
    // the test above.
    m_archivio.esegui(QStringLiteral("UPDATE voci SET dati = ?, revisione = ? WHERE id = ?"),
                      {qs(datiDaSalvare(corpo).dump()), ora(), id});
    toccaRevisione(utente);
    return leggi(utente, id);
}

RispostaHttp ServerVault::cestina(const QString& utente, const QString& id, bool perSempre)
{
    QString perche;
    if (!voceScrivibile(utente, id, perche))
        return json(Json{{"message", u8(perche)}},
                    perche.startsWith(QLatin1String("Cipher not found")) ? 404 : 400);
    // Deleting for good leaves the rows of voci_raccolte to the schema's cascade, which SQLite
    // applies only with foreign keys turned on. Binning keeps the row and its links; the item is
    // still synced, with deletedDate set. Binning it again renews that date.
    if (perSempre)
        m_archivio.esegui(QStringLiteral("DELETE FROM voci WHERE id = ?"), {id});
    else
        m_archivio.esegui(QStringLiteral("UPDATE voci SET cestinata = ?, revisione = ? WHERE id = ?"),
                          {ora(), ora(), id});
    toccaRevisione(utente);
    return RispostaHttp::vuota(200);
}

// Follows the same visibility rule as sync: the account's own items, and those in a collection it
// can read. An item that exists but is not visible gets the same 404 as a missing one.
RispostaHttp ServerVault::leggi(const QString& utente, const QString& id)
{
    const auto voce = m_archivio.riga(
        QStringLiteral(
            "SELECT * FROM voci v WHERE v.id = ? AND (v.utente = ? OR EXISTS (SELECT 1 FROM voci_raccolte vr"
            " JOIN accessi a ON a.raccolta = vr.raccolta WHERE vr.voce = v.id AND a.utente = ?))"),
        {id, utente, utente});
    if (!voce)
        return json(Json{{"message", "Cipher not found."}}, 404);
    // Limited to this item's links. For a personal item the map is empty and value() supplies an
    // entry without collections.
    return json(voceComeRisposta(*voce, raccolteDelleVoci(utente, id).value(id)));
}

} // namespace serrapasso
