#pragma once

#include "clienti_di_prova.h"
#include "host_di_prova.h"
#include "postino_di_prova.h"
#include "supporto/registro_di_prova.h"

#include <gtest/gtest.h>
#include <memory>

namespace serrapasso::prova {

// A real postino and a small group on it: Anna (owner) with two devices,
// Carlo (colleague on the project "sito") with one, a computer for each.
class GruppoSulPostino : public ::testing::Test
{
public:
    // `seguiAttese`: as PostinoDiProva's.
    explicit GruppoSulPostino(QStringList argomenti = {}, bool seguiAttese = false);

    // Pins Anna's key, founds the group and writes the rest of it.
    QCoro::Task<> fonda();
    QCoro::Task<> pubblica(Json busta);
    QCoro::Task<RispostaPostino> invia(Json busta, std::optional<QString> firmaToken = std::nullopt);
    // Every record of the ledger, page after page, read with this key.
    QCoro::Task<QList<Json>> leggiRegistro(const Firmatario& chi);
    // The host's long poll for its request.
    QCoro::Task<RispostaPostino> esito(const HostDiProva& host, QString id, int attendi = 0);
    Json risposta(const DispositivoDiProva& da, const QString& id, const QString& esito) const;
    // A device's deposit for a permission: the values sealed for its subject.
    Json deposito(const QString& permesso, const QString& voce, const QString& bustaPub, const Json& campi,
                  const Firmatario& da, std::optional<qint64> creato = std::nullopt) const;

    Protocollo protocollo;
    PostinoDiProva postino;
    Http http;
    Registro registro;
    Firmatario kAnna = chiave(1), kAnna2 = chiave(2), kCarlo = chiave(3), kHostAnna = chiave(10),
               kHostCarlo = chiave(11);
    DispositivoDiProva anna{kAnna, protocollo}, anna2{kAnna2, protocollo}, carlo{kCarlo, protocollo};
    HostDiProva hostAnna{kHostAnna, protocollo}, hostCarlo{kHostCarlo, protocollo};
};

} // namespace serrapasso::prova
