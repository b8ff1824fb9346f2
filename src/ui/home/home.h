#pragma once

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QButtonGroup;
class QGridLayout;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace serrapasso {

class AppStato;
class Banner;
class RigaTreLinee;
class SezioneChiavi;
struct GruppoApp;

// The home screen: the six sections from a rail (wider than 800 logical
// pixels) or a bottom bar, the header "title · section" with the group
// selector, the status bar's banners and the pending list. Italian in every
// language. Redrawn in place, once per turn of the loop, on every change.
class Home : public QWidget
{
    Q_OBJECT

public:
    static constexpr int larghezzaRail = 800;

    explicit Home(AppStato& app, QWidget* genitore = nullptr);

    int sezione() const { return m_sezione; }
    void scegliSezione(int indice);
    bool conRail() const { return m_conRail; }
    QString titolo() const;

Q_SIGNALS:
    // "Sblocca" on the vault banner or in the settings, for the group shown.
    void sbloccaRichiesto(serrapasso::GruppoApp* gruppo);
    // A row other than a pairing was chosen: its card opens.
    void apriScheda(const QString& tipo, const QString& id);
    // "Notifica di prova" in the settings.
    void provaNotificheRichiesta();

protected:
    void resizeEvent(QResizeEvent* evento) override;

private:
    void _ridisegna();
    void _disponi();
    void _ridisegnaBanner();
    void _ridisegnaSelettore();
    void _ridisegnaElenco();

    AppStato& m_app;
    int m_sezione = 0;
    bool m_conRail = true;
    QGridLayout* m_griglia;
    QWidget* m_navigazione;
    QButtonGroup* m_sezioni;
    QLabel* m_titolo;
    QToolButton* m_selettore;
    QVBoxLayout* m_colonnaBanner;
    Banner* m_scollegato;
    Banner* m_personaTolta;
    Banner* m_vault;
    Banner* m_nuovaVersione;
    Banner* m_scarico;
    Banner* m_errore;
    QStackedWidget* m_contenuto;
    SezioneChiavi* m_chiavi = nullptr;
    QWidget* m_elenco;
    QWidget* m_scorre = nullptr;
    QVBoxLayout* m_righe;
    QLabel* m_vuoto;
    QHash<QString, QPointer<RigaTreLinee>> m_perChiave;
    QTimer m_ridisegno;
};

} // namespace serrapasso
