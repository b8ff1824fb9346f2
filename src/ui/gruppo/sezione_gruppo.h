#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace serrapasso {

class AppStato;
class ElencoRighe;
class RigaTreLinee;
struct GruppoApp;
struct VoceGruppo;

// The "Gruppo" section: the user, the projects, the persons, the approving
// devices and the agents' computers of the active group, as this device
// folds its ledger, with what this person may change. It keeps nothing of
// its own: every change of the state redraws it in place. Italian only.
class SezioneGruppo : public QWidget
{
    Q_OBJECT

public:
    explicit SezioneGruppo(AppStato& app, QWidget* genitore = nullptr);

private:
    void _ridisegna();
    void _righe(ElencoRighe* elenco, const QList<VoceGruppo>& voci, const QString& tipo);
    void _nuovoProgetto();
    void _nuovaPersona();
    void _modifica(const QString& email);
    void _togli(const QString& tipo, const VoceGruppo& voce);
    void _segnala(const QString& errore);

    AppStato& m_app;
    RigaTreLinee* m_tu;
    QLabel* m_nomeGruppo;
    QLabel* m_codiceGruppo;
    QPushButton* m_nuovoProgetto;
    QLabel* m_nessunProgetto;
    ElencoRighe* m_progetti;
    QPushButton* m_nuovaPersona;
    ElencoRighe* m_persone;
    QLabel* m_perUnCollega;
    ElencoRighe* m_dispositivi;
    ElencoRighe* m_computer;
    QTimer m_ridisegno;
};

} // namespace serrapasso
