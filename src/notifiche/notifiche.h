#pragma once

#include "app_stato/app_stato.h"

#include <functional>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QSet>

namespace serrapasso {

// The desktop's notifications (org.freedesktop.Notifications): one for each
// new access request, with the choices it admits as actions, withdrawn once
// the request is settled anywhere. An action is acted on only when it comes
// from the service's current owner, for a notification of ours and an action
// we offered: any program on the session bus can emit ActionInvoked.
class Notifiche : public QObject
{
    Q_OBJECT

public:
    struct Aperture
    {
        std::function<void(const QString&)> apriRichiesta;
        std::function<void()> mostraFinestra;
    };

    Notifiche(AppStato& app, Aperture aperture, QDBusConnection bus = QDBusConnection::sessionBus(),
              QObject* genitore = nullptr);

    // Asks the server what it can do, follows its owner and its signals,
    // subscribes to the application's events and shows what already waits.
    QCoro::Task<> avvia();

    // The fixed id of a key, the same in every run: the withdrawal of a
    // notification shown before a restart finds it.
    static quint32 idNotifica(const QString& chiave);

    // The test notification the settings offer: "Serrapasso", "Le notifiche funzionano.".
    void prova();

    // Handles "verb|id" as a notification's action gives it.
    QCoro::Task<> gestisci(QString azione);

public Q_SLOTS:
    // The server's signals, taken whole (QtDBus connects bus signals to slots of this form).
    void azioneInvocata(const QDBusMessage& messaggio);
    void notificaChiusa(const QDBusMessage& messaggio);

private:
    void _evento(const EventoCondiviso& evento);
    void _mostraRichiesta(const RichiestaInArrivo& richiesta, const GruppoApp* gruppo);
    void _mostraAutomatico(const EvStoreAutomatico& salvata, const GruppoApp* gruppo);
    // `predefinita`: what a click on the body does ("apri|id", "app"), empty for nothing.
    void _mostra(const QString& chiave, const QString& titolo, QString corpo, QStringList azioni,
                 bool critica, const QString& predefinita);
    void _ritira(const QString& chiave);
    QString _di(const GruppoApp* gruppo) const;

    AppStato& m_app;
    Aperture m_aperture;
    QDBusConnection m_bus;
    bool m_markup = false;
    QString m_proprietario; // the unique name that owns org.freedesktop.Notifications
    // Ours: the server's id of each key shown, and the actions each one offered.
    QHash<QString, quint32> m_perChiave;
    QHash<quint32, QSet<QString>> m_azioniOfferte;
    QHash<quint32, QString> m_predefinite;
};

} // namespace serrapasso
