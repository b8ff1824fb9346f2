#pragma once

#include <memory>
#include <optional>
#include <QCoroTask>
#include <QDialog>
#include <QTime>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace serrapasso {

class AppStato;
struct GruppoApp;

// The dialog that opens a group's vault session: e-mail and master password
// (and the server when the group has none), then, when the server asks, the
// second factor's code. Bound to its group: it acts on that group only and
// closes when the group goes away. The password and the code leave their
// fields whenever it closes.
class DialogoSblocco : public QDialog
{
    Q_OBJECT

public:
    DialogoSblocco(AppStato& app, GruppoApp& gruppo, QWidget* genitore = nullptr);

    bool occupato() const { return m_occupato; }
    bool secondoFattore() const { return m_secondoFattore; }
    int provider() const { return m_provider; }

    void done(int esito) override;

private:
    void _aggiorna();
    void _sblocca();
    void _nuovoCodice();
    QCoro::Task<> _flussoSblocco();
    QCoro::Task<bool> _chiediCodice();
    bool _gruppoVivo() const { return !m_presenza.expired(); }

    AppStato& m_app;
    GruppoApp* m_gruppo;
    std::weak_ptr<const int> m_presenza;
    bool m_occupato = false;
    bool m_secondoFattore = false;
    int m_provider = 0;
    std::optional<QTime> m_codiceChiesto;

    QLineEdit* m_server = nullptr;
    QLineEdit* m_email;
    QLineEdit* m_password;
    QLabel* m_etichettaCodice;
    QLineEdit* m_codice;
    QLabel* m_rigaCodice;
    QPushButton* m_nuovoCodice;
    QProgressBar* m_lavoro;
    QLabel* m_errore;
    QPushButton* m_annulla;
    QPushButton* m_sblocca;
};

// Opens the unlock dialog of a group over `genitore`; it deletes itself when closed.
DialogoSblocco* mostraSblocco(QWidget* genitore, AppStato& app, GruppoApp& gruppo);

} // namespace serrapasso
