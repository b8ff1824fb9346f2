#pragma once

#include <optional>
#include <QString>
#include <QStringList>

namespace serrapasso {

// The kinds of item, in the order the form offers them.
QStringList tipiDiVoce();

// What the new-item form holds, each field as typed.
struct ModuloNuova
{
    QString raccolta;
    QString tipo = QStringLiteral("chiave API");
    QString servizio, uso, doveGira, paroleChiave;
    QString aCosaServe, doveSiCambia, copie;
    QString utente, valore;
};

// What the form gives back: the item to create.
struct NuovaVoce
{
    QString raccolta;
    QString nome;
    QString note;
    std::optional<QString> utente;
    std::optional<QString> valore;
    std::optional<QString> indirizzo;
};

// The project a collection stands for: «Progetto Alfa Beta» is "alfa-beta"; none otherwise.
std::optional<QString> progettoDellaRaccolta(const QString& raccolta);
QString nomeComposto(const ModuloNuova& m);
QString noteComposte(const ModuloNuova& m);
// The first problem that keeps the form from saving, against every item name of the vault.
std::optional<QString> problemaNuova(const ModuloNuova& m, const QStringList& tuttiINomi);
NuovaVoce esitoNuova(const ModuloNuova& m);

} // namespace serrapasso
