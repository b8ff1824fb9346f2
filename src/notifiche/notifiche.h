#pragma once

#include "app_stato/app_stato.h"
#include "core/comune/accesso_prove.h"
#include "testi_notifiche.h"

#include <functional>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

namespace serrapasso {

// The desktop's notifications (org.freedesktop.Notifications): one for each
// new access, store or amend request, proposal and pairing, with the actions
// each admits, withdrawn once the item is settled anywhere; a plain one for
// an automatic save. An action is acted on only when it comes
// from the service's current owner, for a notification of ours and an action
// we offered: any program on the session bus can emit ActionInvoked.
class Notifiche : public QObject
{
    Q_OBJECT

public:
    struct Aperture
    {
        std::function<void(const QString&)> apriRichiesta;
        std::function<void(const QString&)> apriProposta;
        std::function<void(const QString&)> apriStore;
        std::function<void(const QString&)> apriAmend;
        std::function<void()> mostraFinestra;
        // The card of the burst that lists a request id.
        std::function<void(const QString&)> apriRaffica;

        // The card openers from one that takes the kind ("richiesta",
        // "store", "amend", "proposta", "raffica") and the id.
        static Aperture perTipo(std::function<void()> mostraFinestra,
                                std::function<void(const QString& tipo, const QString& id)> apri);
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

    // Handles "verb|id" (or "app") as a notification's action gives it;
    // `durata` is the choice picked for "approva", "una-volta" when empty.
    // A burst's "tutte-…|id" decides the requests its notification lists now.
    QCoro::Task<> gestisci(QString azione, QString durata = QString());

public Q_SLOTS:
    // The server's signals, taken whole (QtDBus connects bus signals to slots of this form).
    void azioneInvocata(const QDBusMessage& messaggio);
    void notificaChiusa(const QDBusMessage& messaggio);

private:
    friend struct AccessoProve<Notifiche>;

    void _evento(const EventoCondiviso& evento);
    // Bursts: a request that arrives or goes regroups its agent session's.
    struct RafficaMostrata
    {
        const GruppoApp* gruppo = nullptr;
        QString host;
        QString sessione;
        QStringList ids;
    };
    void _richiestaArrivata(const RichiestaInArrivo& richiesta, const GruppoApp* gruppo);
    void _richiestaGestita(const QString& id);
    void _aggiornaRaffica(const GruppoApp* gruppo, const QString& host, const QString& sessione);
    QCoro::Task<> _gestisci(QString azione, QString durata, std::optional<QStringList> elenco);
    QCoro::Task<> _decidiTutte(QString chiave, QStringList elenco, Scelta scelta);
    // Reminders: an item still waiting at half its time, its notification gone, is shown once more.
    void _ricorda(const QString& chiave, qint64 scade);
    void _controllaPromemoria();
    std::optional<TestoNotifica> _testoAttuale(const QString& chiave) const;
    void _mostraTutto(const GruppoApp* gruppo);
    void _mostraAbbinamento(const Abbinamento& abbinamento, const GruppoApp* gruppo);
    void _abbinamentoGestito(const QString& pub);
    void _mostraRaccolti();
    void _mostra(const TestoNotifica& notifica);
    QCoro::Task<> _approva(QString id, Scelta scelta);
    ContestoNotifica _contesto(const GruppoApp* gruppo) const;
    void _ritira(const QString& chiave);
    void _chiudi(quint32 id);
    // The ids kept across restarts, for the same server only.
    QCoro::Task<> _leggiIds();
    void _salvaIds();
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
    // What each burst's notification lists, as the server last confirmed it:
    // a press decides that list, even when a newer one is on its way.
    QHash<quint32, QStringList> m_elenchi;
    QHash<QString, RafficaMostrata> m_raffiche; // by the burst notification's key
    QHash<QString, QString> m_rafficaDi;        // request id → its burst's key
    QSet<QString> m_rafficheInDecisione;
    struct Promemoria
    {
        qint64 meta = 0; // the second at half its time
        bool fatto = false;
    };
    QHash<QString, Promemoria> m_promemoria; // by the item's key
    QTimer m_sveglia;
    std::shared_ptr<const Orologio> m_ora;
    // Keys whose Notify has not answered yet; those withdrawn meanwhile (the
    // answer's id is closed at once) or to show again once it is known.
    QSet<QString> m_inVolo;
    QSet<QString> m_ritirateInVolo;
    QHash<QString, TestoNotifica> m_daRimostrare;
    // Pairings shown one by one, and those gathered into one notification
    // after a burst (their keys' pubs); when new ones arrived (ms of m_orologio).
    QSet<QString> m_abbinamentiSingoli;
    QSet<QString> m_abbinamentiRaccolti;
    QList<qint64> m_arriviAbbinamenti;
    QElapsedTimer m_cronometro;
    bool m_salvataggioChiesto = false;
};

} // namespace serrapasso
