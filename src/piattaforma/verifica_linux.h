#pragma once

#include "verifica_utente.h"

#include <chrono>
#include <QDBusConnection>
#include <QObject>

namespace serrapasso {

// User verification on Linux: the fingerprint through fprintd when a finger
// is enrolled, else the account's password through polkit (our own action,
// "auth_self", the desktop's agent asks), else absent. A no-match, a cancel
// or a time-out is a refusal, never an absence; a claimed reader is always
// released. The system bus is passed in, so tests can bring their own.
class VerificaLinux : public QObject, public VerificaUtente
{
    Q_OBJECT

public:
    struct Opzioni
    {
        QString azione = QStringLiteral("it.serrapasso.verifica");
        std::chrono::milliseconds attesaImpronta{std::chrono::seconds(30)};
        std::chrono::milliseconds attesaPassword{std::chrono::minutes(2)};
    };

    VerificaLinux(QDBusConnection sistema, AvvisoVerifica* avviso, Opzioni opzioni,
                  QObject* genitore = nullptr);
    VerificaLinux(QDBusConnection sistema, AvvisoVerifica* avviso = nullptr, QObject* genitore = nullptr);

    QCoro::Task<std::optional<bool>> verifica(QString motivo) override;
    // A reader with this user's finger, else polkit able to ask (see the .cpp).
    QCoro::Task<bool> disponibile() override;

private:
    enum class Esito
    {
        si,
        no,
        assente,
        nonDisponibile
    };

    // The default reader's path when this user has a finger enrolled on it, else empty.
    QCoro::Task<QString> _lettore();
    // polkit answers for our action (running, the action installed), asking nobody.
    QCoro::Task<bool> _polkitPronto();
    QCoro::Task<Esito> _impronta(QString motivo);
    QCoro::Task<Esito> _password(QString motivo);
    QCoro::Task<QDBusMessage> _chiama(QDBusMessage domanda, int millisecondi = 10'000);
    void _mostra(const QString& motivo, const QString& come, std::function<void()> annulla);
    void _chiudi();

    QDBusConnection m_bus;
    AvvisoVerifica* m_avviso;
    Opzioni m_opzioni;
    // Whether the last password check found an agent to ask; none before one.
    std::optional<bool> m_agente;
};

} // namespace serrapasso
