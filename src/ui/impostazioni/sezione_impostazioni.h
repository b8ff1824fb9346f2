#pragma once

#include <functional>
#include <QCoroTask>
#include <QSet>
#include <QTimer>
#include <QWidget>

class QPushButton;

namespace serrapasso {

class AppStato;
class ElencoRighe;
class Interruttore;
class RigaTreLinee;
struct GruppoApp;

// The "Impostazioni" section: the vault, the approval settings, the test
// notification, the group, adding and switching groups, this device, the
// update row and the about box. Switches show what the state holds after
// their operation, never what was clicked. Italian only.
class SezioneImpostazioni : public QWidget
{
    Q_OBJECT

public:
    explicit SezioneImpostazioni(AppStato& app, QWidget* genitore = nullptr);

protected:
    // Each time it shows, whether the person can still be verified is found again.
    void showEvent(QShowEvent* evento) override;

Q_SIGNALS:
    // "Sblocca": the unlock dialog, for this group.
    void sbloccaRichiesto(serrapasso::GruppoApp* gruppo);
    // "Notifica di prova".
    void provaNotificheRichiesta();

private:
    using Cambio = std::function<QCoro::Task<>(bool)>;

    Interruttore* _interruttore(RigaTreLinee* riga, const QString& testo, Cambio cambio);
    void _ridisegna();
    void _informazioni();

    AppStato& m_app;
    RigaTreLinee* m_vault;
    QPushButton* m_aggiornaVault;
    QPushButton* m_blocca;
    QPushButton* m_sblocca;
    RigaTreLinee* m_rigaConferma;
    Interruttore* m_conferma;
    Interruttore* m_impronta;
    RigaTreLinee* m_rigaAvvio;
    Interruttore* m_avvio;
    RigaTreLinee* m_gruppo;
    ElencoRighe* m_passa;
    RigaTreLinee* m_dispositivo;
    QSet<Interruttore*> m_inCorso; // switches whose operation still runs
    QTimer m_ridisegno;
};

} // namespace serrapasso
