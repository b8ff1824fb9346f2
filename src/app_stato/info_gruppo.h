#pragma once

#include "core/proto/json.h"

#include <chrono>
#include <optional>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>

namespace serrapasso {

// What a relay says about its group, as the set-up screen reads it.
struct InfoGruppo
{
    QString postino; // the normalised address that was asked
    std::optional<QString> nome;
    std::optional<QString> genesi;
    std::optional<QString> codice;
    std::optional<QString> vault;
    std::optional<QString> versione; // absent on relays that do not report one
    bool creato = false;

    // A relay without a version offers both.
    bool siEntra() const { return !versione || creato; }
    bool daCreare() const { return !versione || !creato; }

    // The answer of GET /v1/gruppo; a member of the wrong type is an error.
    static InfoGruppo daJson(const QString& postino, const Json& risposta);
};

// "https://" in front when no scheme is given, trailing "/" removed; an empty
// or unparsable address raises ErroreProtocollo with the sentence to show.
QString normalizzaPostino(const QString& testo);

// GET <address>/v1/gruppo without authentication, within 15 seconds: 404 is a
// relay that knows no group, any status other than 200 or 404 an error.
// The whole answer must arrive within `termine`.
QCoro::Task<InfoGruppo> leggiGruppo(QNetworkAccessManager* rete, QString indirizzo,
                                    std::chrono::milliseconds termine = std::chrono::seconds(15));

} // namespace serrapasso
