#include "notifiche.h"

#include "app_stato/nomi_visibili.h"
#include "app_stato/testo_semplice.h"
#include "core/stato/modi.h"
#include "core/stato/scelta.h"

#include <QCoroDBusPendingReply>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDBusConnectionInterface>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QtEndian>

namespace serrapasso {

namespace {

const QString servizio = QStringLiteral("org.freedesktop.Notifications");
const QString percorso = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaccia = QStringLiteral("org.freedesktop.Notifications");

} // namespace

Notifiche::Notifiche(AppStato& app, Aperture aperture, QDBusConnection bus, QObject* genitore)
    : QObject(genitore)
    , m_app(app)
    , m_aperture(std::move(aperture))
    , m_bus(std::move(bus))
{}

quint32 Notifiche::idNotifica(const QString& chiave)
{
    const QByteArray impronta = QCryptographicHash::hash(chiave.toUtf8(), QCryptographicHash::Sha256);
    return qFromBigEndian<quint32>(impronta.constData()) & 0x7fffffffU;
}

QCoro::Task<> Notifiche::avvia()
{
    QPointer<Notifiche> vivo(this);
    // Signals are taken from whoever owns the name now; the owner is followed as it changes.
    auto* guardia = new QDBusServiceWatcher(servizio, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(guardia, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& nuovo) { m_proprietario = nuovo; });
    m_bus.connect(servizio, percorso, interfaccia, QStringLiteral("ActionInvoked"), this,
                  SLOT(azioneInvocata(QDBusMessage)));
    m_bus.connect(servizio, percorso, interfaccia, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificaChiusa(QDBusMessage)));
    connect(&m_app, &AppStato::evento, this, &Notifiche::_evento);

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
    m_markup = capacita.isValid() && capacita.value().contains(QStringLiteral("body-markup"));

    // What waits already (pushed before the window, or kept since the last run).
    for (const auto& g : m_app.gruppi())
        if (g->motore)
            for (const auto& [id, richiesta] : g->motore->richieste())
                _mostraRichiesta(richiesta, g.get());
}

QString Notifiche::_di(const GruppoApp* gruppo) const
{
    if (!gruppo || m_app.gruppi().size() < 2)
        return QString();
    return u'[' + testoSemplice(gruppo->nome(), 60) + QStringLiteral("] ");
}

void Notifiche::_evento(const EventoCondiviso& evento)
{
    if (const auto* r = std::get_if<EvRichiesta>(evento.get()))
        _mostraRichiesta(r->richiesta, m_app.gruppoDi(evento));
    else if (const auto* g = std::get_if<EvGestita>(evento.get()))
        _ritira(g->id);
    else if (const auto* a = std::get_if<EvStoreAutomatico>(evento.get()))
        _mostraAutomatico(*a, m_app.gruppoDi(evento));
}

void Notifiche::_mostraRichiesta(const RichiestaInArrivo& r, const GruppoApp* gruppo)
{
    const QString host = testoSemplice(r.hostNome.isEmpty() && gruppo && gruppo->motore
                                           ? nomeHost(gruppo->motore->stato(), r.host)
                                           : r.hostNome,
                                       80);
    QString titolo = _di(gruppo);
    if (r.soloNomi())
        titolo += QStringLiteral("Elenco dei nomi delle voci per ") + host;
    else
        titolo += QStringLiteral("«") + testoSemplice(r.voceTrovata ? r.voceTrovata->nome : r.voce, 80) +
                  QStringLiteral("» per ") + host;
    QString corpo = testoSemplice(r.motivo);
    if (r.errore) {
        corpo += QStringLiteral("\n\u26A0\uFE0F ") + testoSemplice(*r.errore);
    } else {
        corpo += QStringLiteral("\nSessione: ") + testoSemplice(r.etichetta, 80);
        // Notifications show on lock screens and stay in histories: only the notes' first line, short.
        if (r.nuovaVoce && r.voceTrovata && r.voceTrovata->note && !r.voceTrovata->note->trimmed().isEmpty())
            corpo += QStringLiteral("\nA cosa serve: ") +
                     testoSemplice(r.voceTrovata->note->trimmed().section(u'\n', 0, 0), 80);
    }
    // "Una volta" and "Rifiuta" first: a server that shows three actions keeps both.
    QStringList azioni;
    const FattiRichiesta fatti{r.errore, r.limite, r.campi, m_app.protocollo().adesso()};
    const SceltaNotifica* unaVolta = sceltaNotifica(u"una-volta");
    if (ammessa(unaVolta->scelta, fatti))
        azioni << QStringLiteral("una-volta|") + r.id << unaVolta->etichetta;
    azioni << QStringLiteral("rifiuta|") + r.id << QStringLiteral("Rifiuta");
    for (const SceltaNotifica& s : scelteNotifica())
        if (s.id != QLatin1String("una-volta") && ammessa(s.scelta, fatti))
            azioni << QString(s.id) + u'|' + r.id << s.etichetta;
    _mostra(r.id, titolo, corpo, azioni, true, QStringLiteral("apri|") + r.id);
}

void Notifiche::_mostraAutomatico(const EvStoreAutomatico& salvata, const GruppoApp* gruppo)
{
    const QString fino =
        salvata.permesso.scade
            ? QDateTime::fromSecsSinceEpoch(*salvata.permesso.scade).toString(QStringLiteral("HH:mm"))
            : QStringLiteral("alla revoca");
    _mostra(QStringLiteral("auto:") + salvata.store.id,
            _di(gruppo) + QStringLiteral("Salvata da sola: «") + testoSemplice(salvata.store.voce.nome, 80) +
                QStringLiteral("»"),
            QStringLiteral("in «") + testoSemplice(salvata.store.raccolta, 80) +
                QStringLiteral("», per il permesso di store dato a questa sessione (fino alle ") + fino +
                u')',
            {}, false, QStringLiteral("app"));
}

void Notifiche::prova()
{
    _mostra(QStringLiteral("prova"), QStringLiteral("Serrapasso"), QStringLiteral("Le notifiche funzionano."),
            {}, false, QString());
}

void Notifiche::_mostra(const QString& chiave, const QString& titolo, QString corpo, QStringList azioni,
                        bool critica, const QString& predefinita)
{
    if (!predefinita.isEmpty())
        azioni = QStringList{QStringLiteral("default"), QStringLiteral("Apri")} + azioni;
    if (m_markup)
        corpo = corpo.toHtmlEscaped();
    const quint32 id = m_perChiave.value(chiave, 0);
    QVariantMap suggerimenti{{QStringLiteral("desktop-entry"), QStringLiteral("serrapasso")},
                             {QStringLiteral("urgency"), QVariant::fromValue(critica ? uchar(2) : uchar(1))}};
    QDBusMessage notifica =
        QDBusMessage::createMethodCall(servizio, percorso, interfaccia, QStringLiteral("Notify"));
    notifica << QStringLiteral("Serrapasso") << id << QStringLiteral("serrapasso") << titolo << corpo
             << azioni << suggerimenti << -1;
    QSet<QString> offerte;
    for (qsizetype i = 0; i + 1 < azioni.size(); i += 2)
        offerte.insert(azioni.at(i));
    auto* attesa = new QDBusPendingCallWatcher(m_bus.asyncCall(notifica, 5000), this);
    connect(attesa, &QDBusPendingCallWatcher::finished, this,
            [this, chiave, offerte, predefinita](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<quint32> risposta = *w;
                if (!risposta.isValid())
                    return; // not shown: nothing to report, the window still has it
                m_perChiave.insert(chiave, risposta.value());
                m_azioniOfferte.insert(risposta.value(), offerte);
                m_predefinite.insert(risposta.value(), predefinita);
            });
}

void Notifiche::_ritira(const QString& chiave)
{
    const auto it = m_perChiave.constFind(chiave);
    if (it == m_perChiave.cend())
        return;
    QDBusMessage chiudi =
        QDBusMessage::createMethodCall(servizio, percorso, interfaccia, QStringLiteral("CloseNotification"));
    chiudi << *it;
    m_bus.asyncCall(chiudi);
    m_azioniOfferte.remove(*it);
    m_predefinite.remove(*it);
    m_perChiave.erase(it);
}

void Notifiche::azioneInvocata(const QDBusMessage& messaggio)
{
    const QVariantList argomenti = messaggio.arguments();
    if (argomenti.size() != 2 || m_proprietario.isEmpty() || messaggio.service() != m_proprietario)
        return;
    const quint32 id = argomenti.at(0).toUInt();
    const QString azione = argomenti.at(1).toString();
    const auto offerte = m_azioniOfferte.constFind(id);
    if (offerte == m_azioniOfferte.cend() || !offerte->contains(azione))
        return;
    // The body click does what its notification says (the request's card, the window).
    const QString comando = azione == QLatin1String("default") ? m_predefinite.value(id) : azione;
    if (comando.isEmpty())
        return;
    [](QPointer<Notifiche> io, QString c) -> QCoro::Task<> {
        if (io)
            co_await io->gestisci(std::move(c));
    }(this, comando);
}

void Notifiche::notificaChiusa(const QDBusMessage& messaggio)
{
    const QVariantList argomenti = messaggio.arguments();
    if (argomenti.isEmpty() || messaggio.service() != m_proprietario)
        return;
    const quint32 id = argomenti.at(0).toUInt();
    m_azioniOfferte.remove(id);
    m_predefinite.remove(id);
    for (auto it = m_perChiave.begin(); it != m_perChiave.end();)
        it = *it == id ? m_perChiave.erase(it) : std::next(it);
}

QCoro::Task<> Notifiche::gestisci(QString azione)
{
    if (azione == QLatin1String("app")) {
        if (m_aperture.mostraFinestra)
            m_aperture.mostraFinestra();
        co_return;
    }
    const QString verbo = azione.section(u'|', 0, 0);
    const QString id = azione.section(u'|', 1);
    if (id.isEmpty())
        co_return;
    if (verbo == QLatin1String("apri")) {
        if (m_aperture.apriRichiesta)
            m_aperture.apriRichiesta(id);
        co_return;
    }
    if (verbo == QLatin1String("rifiuta")) {
        const Scelta no{QString(modo::rifiuta), std::nullopt};
        co_await m_app.decidi(id, no);
        co_return;
    }
    if (const SceltaNotifica* s = sceltaNotifica(verbo)) {
        const Scelta scelta = s->scelta;
        const bool fatto = co_await m_app.decidi(id, scelta);
        // Not carried out (a refused fingerprint, an error): the card says why.
        if (!fatto && m_app.gruppoDiRichiesta(id) && m_aperture.apriRichiesta)
            m_aperture.apriRichiesta(id);
    }
}

} // namespace serrapasso
