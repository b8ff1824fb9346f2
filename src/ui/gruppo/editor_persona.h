#pragma once

#include "ui/dialogo_verificato.h"

#include <optional>
#include <QCoroTask>
#include <QDate>
#include <QSet>
#include <QStringList>

class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

namespace serrapasso {

class AppStato;
class CampoConErrore;
class Segmentato;
struct GruppoApp;
struct Persona;

// What the person editor saves.
struct PersonaScelta
{
    QString email; // normalised
    std::optional<QString> nome;
    QString ruolo;
    QStringList ambiti;
    std::optional<qint64> scade;
};

// The expiry picker's days, by the clock's second `adesso`: today, today + 90
// days, and 1 January five years on.
struct LimitiScadenza
{
    QDate minima, mostrata, massima;
};
LimitiScadenza limitiScadenza(qint64 adesso);
// The last second of `giorno` in local time.
qint64 fineGiorno(QDate giorno);

// The dialog that creates a colleague or edits a person: "Salva" checks the
// e-mail and stays open on "email non valida"; switching to "Titolare" hides
// projects and expiry, and saves neither.
class EditorPersona : public DialogoVerificato
{
    Q_OBJECT

public:
    EditorPersona(const Persona* persona, QStringList progetti, qint64 adesso, QWidget* genitore = nullptr);

    // What was saved; read once the dialog was accepted.
    const PersonaScelta& scelta() const { return m_scelta; }

private:
    void _ridisegna();
    void _scegliScadenza();
    bool _salva();

    CampoConErrore* m_email;
    CampoConErrore* m_nome;
    Segmentato* m_ruolo;
    QLabel* m_avviso;
    QWidget* m_collega;
    QLabel* m_scadenza;
    QPushButton* m_togli;
    QLabel* m_errore;
    QScrollArea* m_scorre = nullptr;
    QSet<QString> m_ambiti;
    std::optional<qint64> m_scade;
    qint64 m_adesso;
    PersonaScelta m_scelta;
};

// Opens the editor for `persona` (none: a new colleague) of `gruppo`; on
// "Salva", the change through cambiaGruppo on that group.
QCoro::Task<> modificaPersona(QWidget* contesto, AppStato& app, GruppoApp* gruppo,
                              std::optional<Persona> persona);

} // namespace serrapasso
