#pragma once

#include "app_stato/gruppo_app.h"
#include "nuova_voce.h"
#include "ui/pagina_con_esito.h"

#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace serrapasso {

class AppStato;
class CampoConErrore;
class Tendina;

// The page "Aggiungi una chiave": the item's name and notes composed by the
// naming rules as the person types, the first problem in the error colour,
// "Aggiungi al vault" only without one. Bound to its group: when another
// group becomes active, or this one goes, the page closes with no result.
// The value is cleared when the page closes.
class SchedaNuova : public PaginaConEsito
{
    Q_OBJECT

public:
    SchedaNuova(AppStato& app, GruppoApp* gruppo, QStringList raccolte, QStringList tuttiINomi,
                std::shared_ptr<std::optional<NuovaVoce>> esito, QWidget* genitore = nullptr);
    ~SchedaNuova() override;

protected:
    void hideEvent(QHideEvent* evento) override;

private:
    ModuloNuova _modulo() const;
    void _ridisegna();
    void _controllaGruppo();
    void _aggiungi();

    AppStato& m_app;
    GruppoApp* m_gruppo;
    Presenza m_presenza;
    QStringList m_tutti;
    std::shared_ptr<std::optional<NuovaVoce>> m_esito;
    QLabel* m_nome;
    Tendina* m_raccolta;
    Tendina* m_tipo;
    QHash<QString, CampoConErrore*> m_campi;
    QWidget* m_problema;
    QLabel* m_testoProblema;
    QPushButton* m_aggiungi;
};

} // namespace serrapasso
