/*
 * Starts a vault-prova process on seed data and learns where it listens. avviaVaultProva writes
 * the seed and launches the program with port 0, so the address is known only from its output.
 * indirizzoVaultProva, called next on the same process, reads that output until the address
 * appears. semeBottega builds a seed for the first step.
 */
#pragma once

#include "core/proto/json.h"

#include <QCoroProcess>
#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <stdexcept>

namespace serrapasso::prova {

// A bench's own vault-prova process, seeded from `seme` (JSON written into
// `cartella`), its output read for the address it listens on.
inline void avviaVaultProva(QProcess& vault, const QString& programma, const QTemporaryDir& cartella,
                            const Json& seme)
{
    const QString percorso = cartella.filePath(QStringLiteral("seme.json"));
    QFile file(percorso);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(seme.dump())) < 0)
        throw std::runtime_error("seme non scritto");
    // Closed before the start: closing flushes the buffered bytes, so the child finds the whole
    // seed at this path.
    file.close();
    // Standard error goes straight to the bench's own; standard output stays readable here, where
    // the address is looked for.
    vault.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    vault.start(programma,
                {QStringLiteral("--dati"), cartella.filePath(QStringLiteral("vault")),
                 QStringLiteral("--porta"), QStringLiteral("0"), QStringLiteral("--semina"), percorso});
}

inline QCoro::Task<QString> indirizzoVaultProva(QProcess* vault)
{
    static const QRegularExpression forma(QStringLiteral("in ascolto su (http://[0-9.]+:[0-9]+)"));
    QString uscita;
    // Output may arrive in pieces that split the line, so they are joined and matched again as a
    // whole.
    while (!forma.match(uscita).hasMatch()) {
        // The limit holds for one read, not for the whole wait.
        if (!co_await qCoro(vault).waitForReadyRead(120'000))
            throw std::runtime_error("vault-prova non è partito");
        uscita += QString::fromUtf8(vault->readAllStandardOutput());
    }
    co_return forma.match(uscita).captured(1);
}

// The benches' vault: Anna's account ("pw-anna") and the organization
// "Bottega" with its collections, holding `voci`.
inline Json semeBottega(Json voci, const Json& raccolte)
{
    Json elenco = Json::array();
    for (const Json& nome : raccolte)
        elenco.push_back(Json{{"nome", nome}});
    return Json{{"account", Json::array({Json{{"email", "anna@esempio.it"},
                                              {"nome", "Anna"},
                                              {"password", "pw-anna"},
                                              {"iterazioni", 5000}}})},
                {"organizzazioni", Json::array({Json{{"nome", "Bottega"},
                                                     {"membri", Json::array({"anna@esempio.it"})},
                                                     {"raccolte", std::move(elenco)}}})},
                {"voci", std::move(voci)}};
}

} // namespace serrapasso::prova
