#pragma once

#include "vista_permessi.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QListView;

namespace serrapasso {

class AppStato;
class ElencoRighe;
class ModelloLimiti;
struct GruppoApp;

// The "Permessi" section: the permissions in force that this person could
// approve, with the time left on timed ones and "Revoca", then the limit of
// each item, which only a titolare may change. Italian only.
class SezionePermessi : public QWidget
{
    Q_OBJECT

public:
    explicit SezionePermessi(AppStato& app, QWidget* genitore = nullptr);

    ModelloLimiti* modelloLimiti() const { return m_modelloLimiti; }
    QListView* elencoLimiti() const { return m_limiti; }

protected:
    void showEvent(QShowEvent* evento) override;
    void hideEvent(QHideEvent* evento) override;

private:
    void _ridisegna();
    void _conto();
    void _revoca(const VocePermesso& permesso);
    void _limite(const QString& voce, const QString& valore);

    AppStato& m_app;
    QLabel* m_nessuno;
    ElencoRighe* m_permessi;
    QLabel* m_spiegaLimiti;
    ModelloLimiti* m_modelloLimiti;
    QListView* m_limiti;
    QList<VocePermesso> m_mostrati;
    QTimer m_ridisegno;
    QTimer m_secondi; // the countdown, while shown and some grant is timed
};

} // namespace serrapasso
