#pragma once

#include "core/proto/json.h"
#include "piattaforma/custode_segreti.h"

#include <functional>
#include <optional>
#include <QCoroTask>

namespace serrapasso {

// What tessel keeps on this computer: the pairing (relay, genesis key, name)
// in a small JSON file, and the secrets (host key seed, session seeds,
// tokens) in the system's secure store. Only where no secure store exists do
// secrets go to files readable by this user alone, and tessel says so.
class ArchivioHost
{
public:
    // $TESSEL_HOME, else the user's configuration folder for tessel. The
    // folder must be this user's and not writable by anyone else: whoever can
    // write there can pair this computer with another group.
    ArchivioHost();

    const QString& cartella() const { return m_cartella; }

    Json configurazione() const; // empty object when not paired
    void salvaConfigurazione(const Json& configurazione) const;

    QCoro::Task<std::optional<QByteArray>> segreto(QString nome);
    QCoro::Task<> salvaSegreto(QString nome, QByteArray valore);
    QCoro::Task<> togliSegreto(QString nome);
    // The secret `nome`, made with `nuovo` and kept when there is none yet:
    // one process at a time (a lock in the folder), so agents that start
    // many tessel at once in a new session all get the same key.
    QCoro::Task<QByteArray> segretoOCrea(QString nome, std::function<QByteArray()> nuovo);

    // What a command waiting for request `id` needs to take the wait up again
    // (never a secret); none when nothing of that id waits here.
    void salvaAttesa(const QString& id, const Json& contesto) const;
    std::optional<Json> attesa(const QString& id) const;
    void togliAttesa(const QString& id) const;

    // The item's own name found for a text an agent asked ("sito/db" →
    // "sito/db — password produzione"), per group (its genesis key): a
    // permission names that item, and the relay serves its deposit only to a
    // request naming it exactly. Not a secret, kept in nomi.json; an empty
    // `nome` drops the pair.
    std::optional<QString> nomeTenuto(const QString& gruppo, const QString& testo) const;
    void tieniNome(const QString& gruppo, const QString& testo, const QString& nome) const;
    // The pairs kept for a group, in the order they were learnt.
    QList<std::pair<QString, QString>> nomiTenuti(const QString& gruppo) const;

private:
    Json leggiNomi() const;
    QString fileSegreto(const QString& nome) const;
    void avvisaUnaVolta();

    QString m_cartella;
    CustodeSegreti m_custode;
    bool m_avvisato = false;
};

} // namespace serrapasso
