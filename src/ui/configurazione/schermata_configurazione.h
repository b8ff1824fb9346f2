#pragma once

#include <memory>
#include <optional>
#include <QCoroTask>
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace serrapasso {

class AppStato;
struct GruppoApp;
class SchedaEspandibile;

// The set-up screen of the active group: the relay's address and what the
// relay says, this device's name, then create the group, join it as the
// owner's device or as a colleague, or wait for the join to be confirmed.
// Every flow acts on the group shown when it started.
class SchermataConfigurazione : public QWidget
{
    Q_OBJECT

public:
    explicit SchermataConfigurazione(AppStato& app, QWidget* genitore = nullptr);

    // Redraws in place from the application state; typed text stays.
    void aggiorna();
    bool occupata() const { return m_occupata; }

private:
    using Operazione = std::function<QCoro::Task<>(GruppoApp*)>;

    void _costruisci();
    void _verifica();
    void _fai(Operazione operazione);
    void _collega();
    void _crea();
    void _lasciaStare();
    void _copiaChiave(); // this device's key for the group shown, to the clipboard
    QPushButton* _bottone(const QString& nome, const QString& icona, const QString& testo,
                          const QString& ruolo);

    AppStato& m_app;
    GruppoApp* m_gruppo = nullptr;
    std::weak_ptr<const int> m_presenza; // the group the fields were filled from
    bool m_occupata = false;
    std::optional<QString> m_vaultConfermato; // the relay's vault address the person said yes to
    QStringList m_creazione;                  // what was typed to create the group, for the next try

    QLabel* m_titolo = nullptr;
    QLineEdit* m_postino = nullptr;
    QPushButton* m_verifica = nullptr;
    QFrame* m_scheda = nullptr;
    QLabel* m_righe = nullptr;
    QLabel* m_soloIndirizzo = nullptr;
    QLineEdit* m_nome = nullptr;
    QWidget* m_attesa = nullptr;
    QLabel* m_codice = nullptr;
    QLabel* m_codiceGruppo = nullptr;
    QWidget* m_codiceGruppoBlocco = nullptr;
    QFrame* m_vault = nullptr;
    QLabel* m_vaultDomanda = nullptr;
    QLabel* m_attesaTesto = nullptr;
    QWidget* m_scelte = nullptr;
    QPushButton* m_titolare = nullptr;
    QPushButton* m_collega = nullptr;
    QPushButton* m_crea = nullptr;
    QLabel* m_prima = nullptr;
    QPushButton* m_lascia = nullptr;
    QLabel* m_chiave = nullptr;
    QLabel* m_errore = nullptr;
    QPushButton* m_copiaChiave = nullptr; // beside a status that asks to pin this device's key
};

} // namespace serrapasso
