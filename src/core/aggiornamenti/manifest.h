#pragma once

#include "core/comune/errore.h"
#include "core/proto/json.h"

#include <map>
#include <optional>
#include <QString>

namespace serrapasso {

class Protocollo;

// A failure of the update check, with its sentence for the update row.
class ErroreAggiornamento : public Errore
{
public:
    using Errore::Errore;
};

// The key this build's releases are listed under: "linux-x64", "windows-x64".
QString piattaformaCorrente();

// 1 when `versione` is newer than `rispetto` (by default this build's), −1
// when older, 0 when equal: the first three parts compared as numbers, a
// missing part 0, a part that is not a number 0, further parts ignored.
int confrontaVersioni(const QString& versione, const QString& rispetto = QStringLiteral(SERRAPASSO_VERSIONE));

// One release file of a platform, as the signed manifest lists it.
struct FileRilascio
{
    QString nome;   // a plain file name: letters, digits, ".", "_", "-"
    QString sha256; // lower case hex
    qint64 byte = 0;

    static FileRilascio dai(const Json& voce);
};

// The payload of a release manifest ("versioni.json"), checked.
struct Manifest
{
    QString versione;
    qint64 creato = 0;
    std::optional<QString> note;
    std::map<QString, FileRilascio> file; // by platform key

    // The file of the running platform, if the release has one.
    const FileRilascio* mio(const QString& piattaforma = piattaformaCorrente()) const;

    static Manifest dai(const Json& dati);
};

// Reads and checks a served manifest: signed by `chiave` (compared before any
// signature work), well formed, and not older than the manifest already seen.
// Raises ErroreAggiornamento with the sentence of the first rule broken.
Manifest verificaManifest(const Protocollo& protocollo, QByteArrayView testo, const QString& chiave,
                          qint64 visto);

} // namespace serrapasso
