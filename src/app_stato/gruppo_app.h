#pragma once

#include "core/motore/motore.h"
#include "core/proto/chiavi.h"
#include "core/vault/vault.h"
#include "fase.h"
#include "info_gruppo.h"
#include "piattaforma/archivio_app.h"

#include <memory>
#include <optional>
#include <QMetaObject>
#include <QString>

namespace serrapasso {

// One group as the application holds it: its settings, its archive view,
// this device's key for it, its vault client and, once set up, its engine.
struct GruppoApp
{
    GruppoApp(QString suoId, const ArchivioApp& tutto, Json suaConfig, Firmatario chiave)
        : id(std::move(suoId))
        , archivio(tutto, id)
        , config(std::move(suaConfig))
        , io(std::move(chiave))
    {}

    QString id; // "" for the first group
    ArchivioConPrefisso archivio;
    Json config;
    Firmatario io;
    std::unique_ptr<Vault> vault;
    std::unique_ptr<Motore> motore;
    QMetaObject::Connection iscrizione;
    Fase fase = Fase::configurazione;
    std::optional<QString> codiceIngresso;
    std::optional<InfoGruppo> info;
    // Each join and each cancel starts a new attempt: an older polling loop
    // that wakes up sees it is no longer the current one and ends.
    int tentativoIngresso = 0;
    // Held weakly by flows across their awaits: expired once the group is gone.
    std::shared_ptr<const int> segno = std::make_shared<const int>(0);

    std::optional<QString> impostazione(const char* chiave) const;
    void imposta(const char* chiave, const std::optional<QString>& valore);

    std::optional<QString> postino() const { return impostazione("postino"); }
    std::optional<QString> collega() const { return impostazione("persona"); }
    QString nome() const;
    std::optional<QString> miaEmail() const;
    bool sonoTitolare() const;
    bool vaultSbloccato() const { return vault && vault->sbloccato(); }
};

// Whether a group a flow started with still exists after an await: the
// group may be dropped meanwhile, and its pointer must not be followed then.
class Presenza
{
public:
    explicit Presenza(const GruppoApp& gruppo)
        : m_segno(gruppo.segno)
    {}
    bool viva() const { return !m_segno.expired(); }

private:
    std::weak_ptr<const int> m_segno;
};

} // namespace serrapasso
