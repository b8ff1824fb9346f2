#pragma once

#include "archivio_postino.h"
#include "core/stato/stato.h"

#include <functional>
#include <optional>
#include <utility>

namespace serrapasso {

// The group's ledger as the relay keeps it: every entry folded with the same
// rules as on every device, so nothing a device would refuse is ever stored;
// "seq" runs 1, 2, 3, … without gaps.
class RegistroPostino
{
public:
    RegistroPostino(ArchivioPostino& archivio, Protocollo protocollo, qint64 finestra);

    const Stato& stato() const noexcept { return m_stato; }
    const Protocollo& protocollo() const noexcept { return m_stato.protocollo(); }
    // The pinned key as stored now: the command may pin it while the relay runs.
    std::optional<QString> genesiFissata() const;
    bool creato() const { return m_stato.chiaveGenesi().has_value(); }
    qint64 ultimo() const { return m_voci.size(); }

    // Judges and stores one envelope; the new record {"seq", "busta"}, or ErroreHttp.
    // `insieme` runs in the same transaction once the entry is in place. When
    // another process took the place first, its entries are folded and the
    // envelope judged again.
    Json aggiungi(const Json& busta, const std::function<void()>& insieme = {});
    // Folds the entries other processes stored since the last look.
    void aggiorna();
    // The records folded by aggiorna() or a retried aggiungi(), not yet announced here.
    QList<Json> prendiArrivate() { return std::exchange(m_arrivate, {}); }

    // Records after da, at most `quante`: {"voci", "altre", "impronta"}.
    Json pagina(qint64 da, int quante) const;
    QString impronta(qint64 fino) const;

    // Pins the genesis key in the archive (the command "fissa-genesi").
    static void fissaGenesi(ArchivioPostino& archivio, const QString& chiave);

private:
    void carica();
    void ricarica();

    ArchivioPostino& m_archivio;
    qint64 m_finestra;
    Stato m_stato;
    QList<Json> m_voci;
    QList<Json> m_arrivate;
    mutable std::optional<std::pair<qint64, QString>> m_improntaRecente;
};

} // namespace serrapasso
