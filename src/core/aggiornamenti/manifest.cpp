/*
 * Turns the bytes a relay served into a checked Manifest, and compares version numbers.
 * verificaManifest leads: it parses the envelope, compares the signer's key, has the Protocollo
 * open the signed content, and passes that to Manifest::dai, which calls FileRilascio::dai for
 * each platform's entry. The age check comes last because the creation time is known only from the
 * opened content. A broken rule is thrown as ErroreAggiornamento, so no partly checked Manifest is
 * returned.
 */
#include "manifest.h"

#include "core/proto/errore_protocollo.h"
#include "core/proto/protocollo.h"

#include <QRegularExpression>

namespace serrapasso {

namespace {

// Upper bound for the length an entry may declare; scarica in turn stops at the declared length.
constexpr qint64 byteMassimi = 1'073'741'824; // 1 GiB

// The type test is passed as a member pointer, so one function serves strings and integers and
// words the error alike.
const Json& richiesto(const Json& oggetto, const char* nome, bool (Json::*tipo)() const noexcept)
{
    const Json& v = membro(oggetto, nome);
    if (!(v.*tipo)())
        throw ErroreAggiornamento(QStringLiteral("manifest non valido: «") + QString::fromLatin1(nome) +
                                  QStringLiteral("» manca o non è del tipo giusto"));
    return v;
}

// get_ref throws the JSON library's own exception on a non-string, so callers test the type first.
QString testo(const Json& v)
{
    return qs(v.get_ref<const std::string&>());
}

} // namespace

QString piattaformaCorrente()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windows-x64");
#else
    return QStringLiteral("linux-x64");
#endif
}

int confrontaVersioni(const QString& versione, const QString& rispetto)
{
    const QStringList a = versione.split(u'.');
    const QStringList b = rispetto.split(u'.');
    for (int i = 0; i < 3; ++i) {
        // toLongLong answers 0 for a part that is not a number.
        const qint64 x = a.value(i, QStringLiteral("0")).toLongLong();
        const qint64 y = b.value(i, QStringLiteral("0")).toLongLong();
        // The first differing part decides: 1.10.0 is newer than 1.9.3 because 10 > 9 as numbers,
        // though not as text. "1.2" and "1.2.0" come out equal.
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

FileRilascio FileRilascio::dai(const Json& voce)
{
    // No slash or backslash is allowed, because scarica appends this name both to the address and
    // to the local folder.
    static const QRegularExpression nome(QStringLiteral("^[A-Za-z0-9._-]{1,100}$"));
    static const QRegularExpression impronta(QStringLiteral("^[0-9a-f]{64}$"));
    if (!voce.is_object())
        throw ErroreAggiornamento(QStringLiteral("manifest non valido: una voce di «file» non è un oggetto"));
    FileRilascio f;
    f.nome = testo(richiesto(voce, "nome", &Json::is_string));
    // "." and ".." match the pattern but name no file: a download must not land on a folder.
    if (!nome.match(f.nome).hasMatch() || f.nome == QLatin1String(".") || f.nome == QLatin1String(".."))
        throw ErroreAggiornamento(QStringLiteral("nome di file non valido nel manifest"));
    // Lowered before the match, so upper case hex is accepted too and later equals the lower case
    // digest that scarica computes.
    f.sha256 = testo(richiesto(voce, "sha256", &Json::is_string)).toLower();
    if (!impronta.match(f.sha256).hasMatch())
        throw ErroreAggiornamento(QStringLiteral("impronta non valida nel manifest"));
    // A length of 0 is refused and exactly 1 GiB is accepted. A number with a fraction part, even
    // 12.0, fails the integer test.
    const Json& byte = richiesto(voce, "byte", &Json::is_number_integer);
    // Parsed text gives non-negative integers as unsigned, negative ones as signed.
    if (byte.is_number_unsigned()
            ? (byte.get<quint64>() < 1 || byte.get<quint64>() > static_cast<quint64>(byteMassimi))
            : (byte.get<qint64>() < 1 || byte.get<qint64>() > byteMassimi))
        throw ErroreAggiornamento(QStringLiteral("lunghezza non credibile nel manifest"));
    f.byte = byte.get<qint64>();
    // Optional, and checked for its type only; the value is not kept.
    if (const Json& codice = membro(voce, "versionCode"); !codice.is_null() && !codice.is_number_integer())
        throw ErroreAggiornamento(QStringLiteral("manifest non valido: «versionCode» non è un intero"));
    return f;
}

const FileRilascio* Manifest::mio(const QString& piattaforma) const
{
    const auto it = file.find(piattaforma);
    // The pointer leads into this Manifest's own map, so it must not outlive the Manifest; scarica
    // copies the entry.
    return it == file.end() ? nullptr : &it->second;
}

Manifest Manifest::dai(const Json& dati)
{
    static const QRegularExpression forma(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
    Manifest m;
    m.versione = testo(richiesto(dati, "versione", &Json::is_string));
    const Json& creato = richiesto(dati, "creato", &Json::is_number_integer);
    // A larger unsigned value would turn negative in qint64 and make the manifest look older than
    // any already seen.
    if (creato.is_number_unsigned() && creato.get<quint64>() > static_cast<quint64>(INT64_MAX))
        throw ErroreAggiornamento(QStringLiteral("manifest non valido: «creato» fuori misura"));
    m.creato = creato.get<qint64>();
    // An explicit null counts as absent, and `note` then stays unset.
    if (const Json& note = membro(dati, "note"); !note.is_null()) {
        if (!note.is_string())
            throw ErroreAggiornamento(QStringLiteral("manifest non valido: «note» non è un testo"));
        m.note = testo(note);
    }
    // Without this member the map stays empty and mio finds nothing for any platform.
    if (const Json& file = membro(dati, "file"); !file.is_null()) {
        if (!file.is_object())
            throw ErroreAggiornamento(QStringLiteral("manifest non valido: «file» non è un oggetto"));
        // One invalid entry refuses the whole manifest, even if it belongs to another platform.
        for (const auto& [piattaforma, voce] : file.items())
            m.file.insert_or_assign(qs(piattaforma), FileRilascio::dai(voce));
    }
    if (!forma.match(m.versione).hasMatch())
        throw ErroreAggiornamento(QStringLiteral("versione non nella forma x.y.z"));
    return m;
}

Manifest verificaManifest(const Protocollo& protocollo, QByteArrayView testoServito, const QString& chiave,
                          qint64 visto)
{
    // Stops here because an envelope with an empty key would otherwise pass the comparison below.
    if (chiave.isEmpty())
        throw ErroreAggiornamento(QStringLiteral("questa installazione non ha una chiave dei rilasci"));
    Json busta;
    try {
        busta = leggiJson(testoServito);
    } catch (const ErroreProtocollo&) {
        throw ErroreAggiornamento(QStringLiteral("manifest non leggibile (troppo annidato)"));
    } catch (const std::exception&) {
        throw ErroreAggiornamento(QStringLiteral("manifest non leggibile (JSON non valido)"));
    }
    if (!busta.is_object())
        throw ErroreAggiornamento(QStringLiteral("manifest non leggibile (non è un oggetto)"));
    // Who signed it is read before any signature work: another key's manifest costs nothing.
    const Json& firmatario = membro(busta, "chiave");
    // apri is given no key to expect, so this comparison is what ties the manifest to the pinned
    // release key.
    if (!firmatario.is_string() || testo(firmatario) != chiave)
        throw ErroreAggiornamento(
            QStringLiteral("il manifest è firmato da una chiave che non è quella dei rilasci"));
    Json dati;
    try {
        dati = protocollo.apri(busta, QStringLiteral("versioni"));
    } catch (const std::exception& e) {
        throw ErroreAggiornamento(QStringLiteral("firma del manifest non valida: ") + testoErrore(e));
    }
    // From here on only the opened content is read, not the envelope around it.
    Manifest m = Manifest::dai(dati);
    // Equal times pass: with `visto` 100, a manifest of 99 is refused and one of 100 accepted, so
    // the same release can be checked again.
    if (m.creato < visto)
        throw ErroreAggiornamento(
            QStringLiteral("manifest più vecchio di quello già visto: non si torna indietro"));
    return m;
}

} // namespace serrapasso
