#pragma once

#include "core/proto/json.h"

#include <optional>
#include <QList>
#include <QString>

namespace serrapasso {

// The largest value, in bytes, a store or amend may seal for one field.
inline constexpr qint64 valoreMassimo = 1'000'000;

// A field an agent announces in clear: its name and the length of the value
// it sealed; the value itself travels sealed only.
struct CampoAnnunciato
{
    qint64 byte = 0;
    QString nome;
};

// What a store request describes: a new item.
struct VoceDaSalvare
{
    QString nome;
    QString raccolta;
    QString tipo; // "login" or "nota"
    QList<CampoAnnunciato> campi;
    std::optional<qint64> passwordByte;
    std::optional<QString> utente;
    std::optional<QString> uri;
    std::optional<QString> note;
    std::optional<QString> limite;

    bool notaSicura() const { return tipo == QLatin1String("nota"); }
};

// What an amend request changes in an existing item.
struct VoceDaModificare
{
    QString idVault;
    QString nome;
    QList<CampoAnnunciato> campi;
    std::optional<qint64> passwordByte;
    std::optional<QString> raccolta; // shown and echoed only
    std::optional<QString> utente;
    std::optional<QString> uri;
    std::optional<QString> note;
};

// One line of what an amend changes: lengths only, never a value.
struct Differenza
{
    QString campo;
    std::optional<qint64> prima; // none: the change adds it
    qint64 dopo = 0;
};

// Both raise ErroreProtocollo with the sentence of the first rule broken.
VoceDaSalvare validaVoceStore(const Json& valore);
VoceDaModificare validaVoceAmend(const Json& valore);

// Whether an agent may propose this action: the group changes an owner
// publishes for an agent, with their data as an object.
bool azioneProponibile(const Json& azione);

// The name as stored: trimmed, runs of white space made one blank.
QString nomeNormale(const Json& valore);

} // namespace serrapasso
