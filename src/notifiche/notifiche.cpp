/*
 * Talks to the desktop's notification server over D-Bus and turns presses on its buttons into
 * decisions. avvia connects the signals, learns the server's owner and abilities, restores the
 * saved ids, shows what waits and then subscribes to events. From there each event ends in _mostra
 * or _ritira, which work by string key; the server's numeric id is known only once Notify answers,
 * so the in-flight sets hold whatever is asked in between. A press comes back through
 * azioneInvocata to _gestisci, which opens a card or asks AppStato to decide. Coroutines that use
 * the object after a wait first check that it still exists.
 */
#include "notifiche.h"

#include "core/stato/modi.h"
#include "core/stato/scelta.h"
#include "piattaforma/archivio_app.h"
#include "testi_notifiche.h"

#include <QCoroDBusPendingReply>
#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QtEndian>
#include <QTimer>

namespace serrapasso {

namespace {

const QString servizio = QStringLiteral("org.freedesktop.Notifications");
const QString percorso = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaccia = QStringLiteral("org.freedesktop.Notifications");
// Must be the same key that notificaAbbinamentiRaccolti puts in its text, or _abbinamentoGestito
// would withdraw nothing.
const QString chiaveRaccolti = QStringLiteral("abb:raccolti");
// More new keys than this within a minute are gathered: never many prompts to press.
constexpr qsizetype abbinamentiAlMinuto = 3;

} // namespace

// Nothing is sent on the bus here; that waits for avvia.
Notifiche::Notifiche(AppStato& app, Aperture aperture, QDBusConnection bus, QObject* genitore)
    : QObject(genitore)
    , m_app(app)
    , m_aperture(std::move(aperture))
    , m_bus(std::move(bus))
{
    // Started here because _mostraAbbinamento reads elapsed(), which means nothing on a timer that
    // was not started.
    m_cronometro.start();
    m_ora = m_app.protocollo().orologio();
    // One tick a second, but the timer stays idle until _ricorda has an item to follow.
    m_sveglia.setInterval(1000);
    connect(&m_sveglia, &QTimer::timeout, this, &Notifiche::_controllaPromemoria);
}

// The values fill Aperture in the order its fields are declared, so a field moved or added there
// must be matched here.
Notifiche::Aperture Notifiche::Aperture::perTipo(std::function<void()> mostraFinestra,
                                                 std::function<void(const QString&, const QString&)> apri)
{
    // Both lambdas capture by copy, so each opener keeps its own apri and kind after this function
    // returns.
    const auto di = [apri](QString tipo) { return [apri, tipo](const QString& id) { apri(tipo, id); }; };
    return {di(QStringLiteral("richiesta")), di(QStringLiteral("proposta")), di(QStringLiteral("store")),
            di(QStringLiteral("amend")),     std::move(mostraFinestra),      di(QStringLiteral("raffica"))};
}

// Takes the first four bytes of the key's SHA-256 as a big-endian number and clears the top bit,
// so the result fits a positive 32-bit int: bytes 9a 01 02 03 give 0x9a010203, then 0x1a010203.
quint32 Notifiche::idNotifica(const QString& chiave)
{
    const QByteArray impronta = QCryptographicHash::hash(chiave.toUtf8(), QCryptographicHash::Sha256);
    return qFromBigEndian<quint32>(impronta.constData()) & 0x7fffffffU;
}

// The order matters: the owner must be known before _leggiIds, which compares it with the saved
// one, and the ids must be loaded before anything is shown, so that Notify can replace the old
// notifications.
QCoro::Task<> Notifiche::avvia()
{
    // The object may be destroyed during any co_await below; each one is followed by a check
    // before a member is touched.
    QPointer<Notifiche> vivo(this);
    // Signals are taken from whoever owns the name now; the owner is followed as it changes.
    auto* guardia = new QDBusServiceWatcher(servizio, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    // When the service leaves the bus the new owner is empty, and azioneInvocata then refuses
    // every press until another owner appears.
    connect(guardia, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& nuovo) {
                // Ids are the old server's: a new one may hand the same numbers to its own
                // notifications, and none of ours offered it anything.
                m_proprietario = nuovo;
                m_perChiave.clear();
                m_azioniOfferte.clear();
                m_predefinite.clear();
                m_elenchi.clear();
                _salvaIds();
            });
    m_bus.connect(servizio, percorso, interfaccia, QStringLiteral("ActionInvoked"), this,
                  SLOT(azioneInvocata(QDBusMessage)));
    m_bus.connect(servizio, percorso, interfaccia, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificaChiusa(QDBusMessage)));

    // Asked asynchronously so the event loop keeps running. On failure the owner stays as it was,
    // and the watcher above fills it in when a server takes the name.
    const QDBusPendingReply<QString> proprietario =
        m_bus.interface()->asyncCall(QStringLiteral("GetNameOwner"), servizio);
    co_await proprietario;
    if (!vivo)
        co_return;
    if (proprietario.isValid())
        m_proprietario = proprietario.value();
    QDBusMessage domanda =
        QDBusMessage::createMethodCall(servizio, percorso, interfaccia, QStringLiteral("GetCapabilities"));
    const QDBusPendingReply<QStringList> capacita = m_bus.asyncCall(domanda, 5000);
    co_await capacita;
    if (!vivo)
        co_return;
    // Without a valid answer within five seconds the server counts as one that reads no markup,
    // and texts go out unescaped.
    m_markup = capacita.isValid() && capacita.value().contains(QStringLiteral("body-markup"));

    // The ids shown before a restart, when the same server still runs: what
    // still waits replaces its old notification, what was settled meanwhile goes.
    co_await _leggiIds();
    if (!vivo)
        co_return;
    // A copy, because _ritira erases from m_perChiave while the loop below walks these keys.
    const QHash<QString, quint32> prima = m_perChiave;

    // What waits already (pushed before the window, or kept since the last run, or
    // while the server was asked above), then what comes: subscribed in the same
    // turn, so nothing is missed and nothing shown twice.
    for (const auto& g : m_app.gruppi())
        _mostraTutto(g.get());
    // _mostra puts its key in m_inVolo at once, and answers arrive only from the event loop, so a
    // restored key that is not in flight here was not shown again: its item no longer waits.
    for (auto it = prima.cbegin(); it != prima.cend(); ++it)
        if (!m_inVolo.contains(it.key()))
            _ritira(it.key());
    connect(&m_app, &AppStato::evento, this, &Notifiche::_evento);
}

// The group's name is worth a prefix only when there are two or more groups to tell apart.
QString Notifiche::_di(const GruppoApp* gruppo) const
{
    return gruppo && m_app.gruppi().size() >= 2 ? prefissoGruppo(gruppo->nome()) : QString();
}

// Accepts a null group, or one without a motore: the state pointer is then null and the prefix may
// be empty.
ContestoNotifica Notifiche::_contesto(const GruppoApp* gruppo) const
{
    return {_di(gruppo), gruppo && gruppo->motore ? &gruppo->motore->stato() : nullptr,
            m_app.protocollo().adesso()};
}

void Notifiche::_mostraTutto(const GruppoApp* g)
{
    if (!g->motore)
        return;
    const ContestoNotifica c = _contesto(g);
    // Requests go through _richiestaArrivata so that bursts are formed here too. With three in one
    // burst, the first sends Notify, the second is queued behind it and the third overwrites the
    // queued text.
    for (const auto& [id, richiesta] : g->motore->richieste())
        _richiestaArrivata(richiesta, g);
    for (const auto& [id, store] : g->motore->store()) {
        _ricorda(QStringLiteral("store:") + id, store.scade);
        _mostra(notificaStore(store, c));
    }
    for (const auto& [id, amend] : g->motore->amend()) {
        _ricorda(QStringLiteral("amend:") + id, amend.scade);
        _mostra(notificaAmend(amend, c));
    }
    // Proposals and pairings get no _ricorda, so they are not reminded.
    for (const auto& [id, proposta] : g->motore->proposte())
        _mostra(notificaProposta(proposta, c));
    for (const auto& [id, abbinamento] : g->motore->abbinamenti())
        _mostraAbbinamento(abbinamento, g);
}

// Picks the branch at compile time from the event's type; a type without a branch is ignored.
// Store and amend keys carry a prefix, while a request's reminder key is its bare id, and
// _testoAttuale relies on that difference.
void Notifiche::_evento(const EventoCondiviso& evento)
{
    const GruppoApp* g = m_app.gruppoDi(evento);
    std::visit(
        [this, g](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, EvRichiesta>) {
                _richiestaArrivata(e.richiesta, g);
            } else if constexpr (std::is_same_v<E, EvGestita>) {
                _richiestaGestita(e.id);
            } else if constexpr (std::is_same_v<E, EvStore>) {
                _ricorda(QStringLiteral("store:") + e.store.id, e.store.scade);
                _mostra(notificaStore(e.store, _contesto(g)));
            } else if constexpr (std::is_same_v<E, EvStoreGestito>) {
                // The reminder goes together with the notification, so a settled item leaves
                // nothing for the timer to follow.
                m_promemoria.remove(QStringLiteral("store:") + e.id);
                _ritira(QStringLiteral("store:") + e.id);
            } else if constexpr (std::is_same_v<E, EvStoreAutomatico>)
                _mostra(notificaAutomatica(e.store, e.permesso, _contesto(g)));
            else if constexpr (std::is_same_v<E, EvAmend>) {
                _ricorda(QStringLiteral("amend:") + e.amend.id, e.amend.scade);
                _mostra(notificaAmend(e.amend, _contesto(g)));
            } else if constexpr (std::is_same_v<E, EvAmendGestito>) {
                m_promemoria.remove(QStringLiteral("amend:") + e.id);
                _ritira(QStringLiteral("amend:") + e.id);
            } else if constexpr (std::is_same_v<E, EvProposta>)
                _mostra(notificaProposta(e.proposta, _contesto(g)));
            else if constexpr (std::is_same_v<E, EvPropostaGestita>)
                _ritira(QStringLiteral("prop:") + e.id);
            else if constexpr (std::is_same_v<E, EvAbbinamento>)
                _mostraAbbinamento(e.abbinamento, g);
            else if constexpr (std::is_same_v<E, EvAbbinamentoGestito>)
                _abbinamentoGestito(e.pub);
        },
        *evento);
}

// A pairing is either single or gathered. Gathering starts when too many new ones arrive within a
// minute and lasts until every gathered one is settled, even if the minute has long passed.
void Notifiche::_mostraAbbinamento(const Abbinamento& a, const GruppoApp* gruppo)
{
    // Only those who can confirm it hear of it: an owner, or the person it names.
    if (!gruppo || !gruppo->motore || !gruppo->motore->puoConfermare(a))
        return;
    // Already counted in the gathered notification, so a repeated event changes nothing.
    if (m_abbinamentiRaccolti.contains(a.pub))
        return;
    // Only a pub not seen yet counts as an arrival; a repeated one just refreshes its own
    // notification.
    if (!m_abbinamentiSingoli.contains(a.pub)) {
        const qint64 adesso = m_cronometro.elapsed();
        // Keeps the arrivals of the last 60,000 ms. With new ones at 0, 10, 20 and 30 seconds, the
        // fourth makes the size 4, above 3: the three on screen are withdrawn and one notification
        // stands for all four.
        m_arriviAbbinamenti.removeIf([adesso](qint64 t) { return adesso - t > 60'000; });
        m_arriviAbbinamenti.append(adesso);
        if (!m_abbinamentiRaccolti.isEmpty() || m_arriviAbbinamenti.size() > abbinamentiAlMinuto) {
            // A burst: the ones on screen join it, and one notification stands for all.
            for (const QString& pub : std::as_const(m_abbinamentiSingoli)) {
                _ritira(QStringLiteral("abb:") + pub);
                m_abbinamentiRaccolti.insert(pub);
            }
            m_abbinamentiSingoli.clear();
            m_abbinamentiRaccolti.insert(a.pub);
            _mostraRaccolti();
            return;
        }
        m_abbinamentiSingoli.insert(a.pub);
    }
    _mostra(notificaAbbinamento(a, _contesto(gruppo)));
}

void Notifiche::_abbinamentoGestito(const QString& pub)
{
    // A gathered pairing has no notification of its own: the shared one is redrawn with the lower
    // count, or withdrawn with the last.
    if (m_abbinamentiRaccolti.remove(pub)) {
        if (m_abbinamentiRaccolti.isEmpty())
            _ritira(chiaveRaccolti);
        else
            _mostraRaccolti();
        return;
    }
    m_abbinamentiSingoli.remove(pub);
    _ritira(QStringLiteral("abb:") + pub);
}

void Notifiche::_mostraRaccolti()
{
    _mostra(notificaAbbinamentiRaccolti(m_abbinamentiRaccolti.size()));
}

// The fixed key makes a second test replace the first while it is still on screen. It offers no
// actions, so a press on it is ignored.
void Notifiche::prova()
{
    _mostra(TestoNotifica{QStringLiteral("prova"),
                          QStringLiteral("Serrapasso"),
                          QStringLiteral("Le notifiche funzionano."),
                          {},
                          false,
                          QString()});
}

// Sends the text, or queues it when the key's previous Notify is unanswered. Ids, offered actions
// and lists are recorded only on the answer, since the server chooses the id.
void Notifiche::_mostra(const TestoNotifica& n)
{
    // One Notify per key at a time: a second one sent before the server named
    // the first's id would show a second notification instead of replacing it.
    m_ritirateInVolo.remove(n.chiave); // shown again: an earlier withdrawal is past
    // Only the newest text is kept for each key; an older queued one is overwritten.
    if (m_inVolo.contains(n.chiave)) {
        m_daRimostrare.insert(n.chiave, n);
        return;
    }
    // Actions are a flat list of pairs, key then label. The key "default" is the one the server
    // reports for a click on the body.
    QStringList azioni = n.azioni;
    if (!n.predefinita.isEmpty())
        azioni = QStringList{QStringLiteral("default"), QStringLiteral("Apri")} + azioni;
    // Some servers read markup in titles too: both are escaped where markup is read.
    const QString corpo = m_markup ? n.corpo.toHtmlEscaped() : n.corpo;
    const QString titolo = m_markup ? n.titolo.toHtmlEscaped() : n.titolo;
    // Zero asks the server for a new notification; a known id replaces that one in place.
    const quint32 id = m_perChiave.value(n.chiave, 0);
    // Urgency must travel as a byte, hence uchar: 2 is critical, 1 is normal.
    QVariantMap suggerimenti{
        {QStringLiteral("desktop-entry"), QStringLiteral("serrapasso")},
        {QStringLiteral("urgency"), QVariant::fromValue(n.critica ? uchar(2) : uchar(1))}};
    QDBusMessage notifica =
        QDBusMessage::createMethodCall(servizio, percorso, interfaccia, QStringLiteral("Notify"));
    // The arguments follow the order the Notify method fixes: name, id to replace, icon, title,
    // body, actions, hints, timeout. The final -1 leaves the duration to the server.
    notifica << QStringLiteral("Serrapasso") << id << QStringLiteral("serrapasso") << titolo << corpo
             << azioni << suggerimenti << -1;
    QSet<QString> offerte;
    // Keys sit at even positions. From "default", "Apri", "rifiuta|7", "No" the set holds
    // "default" and "rifiuta|7"; a last key without a label is left out.
    for (qsizetype i = 0; i + 1 < azioni.size(); i += 2)
        offerte.insert(azioni.at(i));
    m_inVolo.insert(n.chiave);
    auto* attesa = new QDBusPendingCallWatcher(m_bus.asyncCall(notifica, 5000), this);
    connect(attesa, &QDBusPendingCallWatcher::finished, this,
            [this, chiave = n.chiave, offerte, predefinita = n.predefinita,
             elenco = n.elenco](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<quint32> risposta = *w;
                // Cleared before anything else, or the queued text sent at the end would find its
                // own key in flight and be queued again.
                m_inVolo.remove(chiave);
                const bool ritirata = m_ritirateInVolo.remove(chiave);
                // Not shown (no valid answer): nothing to report, the window still has it.
                if (risposta.isValid()) {
                    // The item was settled while the server was answering, so its id is closed and
                    // not recorded.
                    if (ritirata) {
                        _chiudi(risposta.value());
                    } else {
                        m_perChiave.insert(chiave, risposta.value());
                        m_azioniOfferte.insert(risposta.value(), offerte);
                        m_predefinite.insert(risposta.value(), predefinita);
                        // From now on the server shows this list: a press decides it.
                        if (elenco.isEmpty())
                            m_elenchi.remove(risposta.value());
                        else
                            m_elenchi.insert(risposta.value(), elenco);
                        _salvaIds();
                    }
                }
                // A show asked for while this one was in flight goes out now, with the id.
                const auto dopo = m_daRimostrare.constFind(chiave);
                if (dopo != m_daRimostrare.cend()) {
                    // Copied before the erase, which destroys the stored text.
                    const TestoNotifica ancora = *dopo;
                    m_daRimostrare.erase(dopo);
                    _mostra(ancora);
                }
            });
}

// Covers the three states a key can be in: queued text is dropped, an unanswered Notify is marked
// to be closed on its answer, and a notification with a known id is closed now. An unknown key
// does nothing.
void Notifiche::_ritira(const QString& chiave)
{
    // Settled before the server gave its id: closed as soon as it does.
    m_daRimostrare.remove(chiave);
    if (m_inVolo.contains(chiave))
        m_ritirateInVolo.insert(chiave);
    const auto it = m_perChiave.constFind(chiave);
    if (it == m_perChiave.cend())
        return;
    // Read before the erase makes the iterator invalid.
    const quint32 id = *it;
    m_perChiave.erase(it);
    _salvaIds();
    _chiudi(id);
}

// Restores only the ids, not the offered actions, so a press on an old notification is ignored
// until the key is shown again.
QCoro::Task<> Notifiche::_leggiIds()
{
    const ArchivioApp* archivio = m_app.archivio();
    if (!archivio || m_proprietario.isEmpty())
        co_return;
    std::optional<QString> testo;
    try {
        testo = co_await archivio->leggi(QStringLiteral("notifiche"));
    } catch (const std::exception& e) {
        qWarning("notifiche: %s", e.what());
    }
    if (!testo)
        co_return;
    // Our own file, but a damaged one only loses the replacement.
    const Json salvato = Json::parse(testo->toStdString(), nullptr, false);
    // Ids mean something only to the server that gave them, so a file saved under another owner is
    // left aside.
    if (!salvato.is_object() || membro(salvato, "server") != Json(u8(m_proprietario)))
        co_return;
    const Json& ids = membro(salvato, "id");
    if (!ids.is_object())
        co_return;
    // Zero, negative, non-numeric or larger than 32-bit values are skipped one by one; the other
    // keys are still restored.
    for (const auto& [chiave, id] : ids.items())
        if (id.is_number_unsigned() && id.get<quint64>() > 0 && id.get<quint64>() <= 0xffffffffU)
            m_perChiave.insert(qs(chiave), static_cast<quint32>(id.get<quint64>()));
}

void Notifiche::_salvaIds()
{
    // Many changes in one turn are one write.
    if (m_salvataggioChiesto)
        return;
    m_salvataggioChiesto = true;
    QTimer::singleShot(0, this, [this] {
        // Reset before the ids are collected, so a later change asks for a new write.
        m_salvataggioChiesto = false;
        const ArchivioApp* archivio = m_app.archivio();
        if (!archivio)
            return;
        Json ids = Json::object();
        for (auto it = m_perChiave.cbegin(); it != m_perChiave.cend(); ++it)
            ids[u8(it.key())] = it.value();
        const Json salvato{{"server", u8(m_proprietario)}, {"id", std::move(ids)}};
        // The lambda captures nothing and takes its values as parameters: those are kept in the
        // coroutine for the whole write, while captures would go with the temporary lambda at the
        // first wait.
        [](const ArchivioApp* a, QString testo) -> QCoro::Task<> {
            try {
                co_await a->scrivi(QStringLiteral("notifiche"), std::move(testo));
            } catch (const std::exception& e) {
                qWarning("notifiche: %s", e.what());
            }
        }(archivio, qs(salvato.dump()));
    });
}

// The answer is not awaited. The id's actions are forgotten at once, so a press already on its way
// is ignored; the key in m_perChiave is the caller's to remove.
void Notifiche::_chiudi(quint32 id)
{
    QDBusMessage chiudi =
        QDBusMessage::createMethodCall(servizio, percorso, interfaccia, QStringLiteral("CloseNotification"));
    chiudi << id;
    m_bus.asyncCall(chiudi);
    m_azioniOfferte.remove(id);
    m_predefinite.remove(id);
    m_elenchi.remove(id);
}

void Notifiche::azioneInvocata(const QDBusMessage& messaggio)
{
    const QVariantList argomenti = messaggio.arguments();
    // The sender's unique name must be the current owner's; with no known owner nothing is
    // accepted.
    if (argomenti.size() != 2 || m_proprietario.isEmpty() || messaggio.service() != m_proprietario)
        return;
    const quint32 id = argomenti.at(0).toUInt();
    const QString azione = argomenti.at(1).toString();
    const auto offerte = m_azioniOfferte.constFind(id);
    // The action must be one recorded for this very id, which also excludes other programs'
    // notifications.
    if (offerte == m_azioniOfferte.cend() || !offerte->contains(azione))
        return;
    // The body click does what its notification says (the request's card, the window).
    const QString comando = azione == QLatin1String("default") ? m_predefinite.value(id) : azione;
    if (comando.isEmpty())
        return;
    // A burst's decision applies to the list this notification showed.
    std::optional<QStringList> elenco;
    // Left without a value when the notification was not a burst's, which _gestisci tells apart
    // from a list.
    if (const auto it = m_elenchi.constFind(id); it != m_elenchi.cend())
        elenco = *it;
    [](QPointer<Notifiche> io, QString c, std::optional<QStringList> e) -> QCoro::Task<> {
        if (io)
            co_await io->_gestisci(std::move(c), QString(), std::move(e));
    }(this, comando, std::move(elenco));
}

// Runs for any reason of closing. Forgetting the key is what lets _controllaPromemoria see that
// the notification is gone, and makes the next show ask for a new id.
void Notifiche::notificaChiusa(const QDBusMessage& messaggio)
{
    const QVariantList argomenti = messaggio.arguments();
    if (argomenti.isEmpty() || messaggio.service() != m_proprietario)
        return;
    const quint32 id = argomenti.at(0).toUInt();
    m_azioniOfferte.remove(id);
    m_predefinite.remove(id);
    m_elenchi.remove(id);
    for (auto it = m_perChiave.begin(); it != m_perChiave.end();)
        it = *it == id ? m_perChiave.erase(it) : std::next(it);
    _salvaIds();
}

// Passes no list, so a "tutte-" action falls back to what m_raffiche holds now.
QCoro::Task<> Notifiche::gestisci(QString azione, QString durata)
{
    co_await _gestisci(std::move(azione), std::move(durata), std::nullopt);
}

QCoro::Task<> Notifiche::_gestisci(QString azione, QString durata, std::optional<QStringList> elenco)
{
    if (azione.isEmpty() || azione == QLatin1String("app") || !azione.contains(u'|')) {
        if (m_aperture.mostraFinestra)
            m_aperture.mostraFinestra();
        co_return;
    }
    const QString verbo = azione.section(u'|', 0, 0);
    // Everything after the first bar is the id, further bars included: "store|a|b" gives "a|b".
    const QString id = azione.section(u'|', 1);
    // An opener that was not set is skipped. The id is captured by reference, so this is called
    // only while the coroutine's own id lives.
    const auto apri = [&id](const std::function<void(const QString&)>& apertura) {
        if (apertura)
            apertura(id);
    };
    if (verbo == QLatin1String("apri")) {
        apri(m_aperture.apriRichiesta);
    } else if (verbo == QLatin1String("proposta")) {
        apri(m_aperture.apriProposta);
    } else if (verbo == QLatin1String("store")) {
        apri(m_aperture.apriStore);
    } else if (verbo == QLatin1String("amend")) {
        apri(m_aperture.apriAmend);
    } else if (verbo == QLatin1String("rifiuta")) {
        const Scelta no{QString(modo::rifiuta), std::nullopt};
        co_await m_app.decidi(id, no);
    } else if (verbo == QLatin1String("apri-tutte")) {
        apri(m_aperture.apriRaffica);
    } else if (verbo.startsWith(QLatin1String("tutte-"))) {
        // Without the notification's own list (an action from elsewhere): the burst as it stands.
        const QString chiave = m_rafficaDi.value(id);
        const QStringList lista = elenco ? *elenco : m_raffiche.value(chiave).ids;
        // Drops the six characters of "tutte-": "tutte-sessione-30" becomes "sessione-30". A
        // suffix not listed below leaves no choice, and nothing is decided.
        const QString suffisso = verbo.mid(6);
        std::optional<Scelta> scelta;
        if (suffisso == QLatin1String("rifiuta"))
            scelta = Scelta{QString(modo::rifiuta), std::nullopt};
        else if (suffisso == QLatin1String("una-volta") || suffisso == QLatin1String("sessione-30"))
            scelta = sceltaNotifica(suffisso)->scelta;
        // The id in the action must belong to the list, so an action naming a request outside it
        // decides nothing.
        if (scelta && !lista.isEmpty() && lista.contains(id))
            co_await _decidiTutte(chiave, lista, *scelta);
    } else if (verbo == QLatin1String("abbina")) {
        // "abbina|<id>|<code>": the code the person picked; without one, nothing.
        co_await m_app.confermaAbbinamento(azione.section(u'|', 1, 1), azione.section(u'|', 2, 2));
    } else {
        // "approva" takes the duration picked, or "una-volta"; any other verb is itself looked up
        // as a choice, and an unknown one does nothing.
        const QString chiave = verbo == QLatin1String("approva")
                                   ? (durata.isEmpty() ? QStringLiteral("una-volta") : durata)
                                   : verbo;
        if (const SceltaNotifica* s = sceltaNotifica(chiave)) {
            const Scelta scelta = s->scelta;
            co_await _approva(id, scelta);
        }
    }
}

QCoro::Task<> Notifiche::_approva(QString id, Scelta scelta)
{
    QPointer<Notifiche> vivo(this);
    // The wait may outlast this object, so vivo is tested first. The card opens only if the
    // request still exists and approvals ask for verification.
    const bool fatto = co_await m_app.decidi(id, scelta);
    // Refused by the verification (or failed): the card lets the person try again there.
    if (vivo && !fatto && m_app.improntaApprovazioni() && m_app.gruppoDiRichiesta(id) &&
        m_aperture.apriRichiesta)
        m_aperture.apriRichiesta(id);
}

} // namespace serrapasso
