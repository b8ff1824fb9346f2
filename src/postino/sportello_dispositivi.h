#pragma once

#include "core/proto/json.h"
#include "core/proto/protocollo.h"
#include "frame_dispositivo.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <QWebSocket>
#include <vector>

namespace serrapasso {

// The devices' WebSocket: the challenge, the answer that proves a device's
// key, "benvenuto", and from then on the pushes addressed to that key. A
// socket that has not proved a key, or that stays silent past the pings,
// is closed.
class SportelloDispositivi : public QObject
{
    Q_OBJECT

public:
    // Whether a key belongs to a device of the group, asked at every login.
    using EDispositivo = std::function<bool(const QString& pub)>;
    // A login's catch-up, one message per call (as things stand then), none when done.
    using Recupero = std::function<std::optional<Json>()>;

    SportelloDispositivi(Protocollo protocollo, EDispositivo eDispositivo, QObject* genitore = nullptr);
    ~SportelloDispositivi() override;

    void accogli(std::unique_ptr<QWebSocket> socket);

    void invia(const QString& pub, const Json& messaggio);
    void invia(const QStringList& chi, const Json& messaggio);
    // The same, for a message already written out (one whose size was checked first).
    void inviaTesto(const QStringList& chi, const QString& testo);
    void inviaATutti(const Json& messaggio);
    // What waited for a device that just logged in, written one message at a
    // time as the socket drains, ahead of anything sent to it meanwhile: a
    // device that reads is never cut for its backlog.
    void recupera(const QString& pub, Recupero recupero);
    bool collegato(const QString& pub) const { return m_perChiave.contains(pub); }
    QStringList collegati() const { return m_perChiave.keys(); }
    // Closes the sockets of keys that are no longer devices of the group.
    void congedaEstranei();

    // From trattieni() on, what is sent and closed waits: rilascia() does it
    // in order, once the store holds what the messages tell.
    void trattieni();
    void rilascia();
    // Nothing more leaves, what waits included: the store did not take it.
    void ferma();

Q_SIGNALS:
    // A device proved its key and was welcomed: time to send what waits for it.
    void entrato(const QString& pub);

private:
    struct Sessione;

    void messaggio(Sessione* sessione, const QString& testo);
    void accesso(Sessione* sessione, const FrameDispositivo& frame);
    void rifiuta(Sessione* sessione, const QString& errore);
    void chiudi(Sessione* sessione);
    QList<Sessione*> sessioniDi(const QStringList& chi) const;
    void manda(const QList<Sessione*>& sessioni, const QString& testo);
    void scorri(Sessione* sessione);
    void controllaSilenzi();
    // Now, or when released.
    void appena(std::function<void()> azione);

    Protocollo m_protocollo;
    EDispositivo m_eDispositivo;
    QHash<Sessione*, std::shared_ptr<Sessione>> m_sessioni;
    QMultiHash<QString, Sessione*> m_perChiave;
    QTimer m_silenzi;
    std::optional<std::vector<std::function<void()>>> m_trattenute;
    bool m_fermo = false;
};

} // namespace serrapasso
