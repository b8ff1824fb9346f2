/*
 * Turns the folded ledger state into plain values the group section can draw. vistaGruppo reads
 * projects, persons, devices and hosts once each and fills one VoceGruppo per record, while the
 * smaller functions make names, dates and descriptions out of raw ledger values. The two ordering
 * helpers return pointers into the state's own maps, so their lists must not outlive the state or
 * a change to it. No result is cached: a changed state needs a new call.
 */
#include "vista_gruppo.h"

#include "app_stato/testo_semplice.h"
#include "core/stato/stato.h"

#include <QDateTime>
#include <QHash>

namespace serrapasso {

namespace {

// Titolari first, then the others, each in ledger order.
QList<const Persona*> inOrdine(const Stato& stato)
{
    // Two lists joined at the end keep ledger order inside each half, which an unstable std::sort
    // on the role would not promise.
    QList<const Persona*> titolari;
    QList<const Persona*> altri;
    for (const auto& [email, p] : stato.persone())
        (p.titolare() ? titolari : altri).append(&p);
    return titolari + altri;
}

// Records grouped by owner ("" when none) in order of first appearance, ledger order within.
template <typename R> QList<const R*> perProprietario(const MappaOrdinata<QString, R>& mappa)
{
    // QHash has no order of its own, so this list remembers when each owner first appeared.
    // Records owned by a, b, a come out as a, a, b.
    QList<QString> ordine;
    QHash<QString, QList<const R*>> gruppi;
    for (const auto& [pub, r] : mappa) {
        // Must be asked before the append below, because operator[] creates the missing group and
        // the owner would then never enter the order.
        if (!gruppi.contains(r.persona))
            ordine.append(r.persona);
        gruppi[r.persona].append(&r);
    }
    QList<const R*> tutti;
    for (const QString& p : std::as_const(ordine))
        tutti += gruppi.value(p);
    return tutti;
}

} // namespace

QString nomeDiPersona(const Stato& stato, const QString& email)
{
    // A missing record and a record without a usable name fall through to the same e-mail
    // fallback.
    if (const Persona* p = stato.persone().trova(email)) {
        const QString nome = testoNome(p->nome);
        if (!nome.isEmpty())
            return nome;
    }
    return email.isEmpty() ? QStringLiteral("?") : testoSemplice(email, 120);
}

QString testoNome(const Json& nome)
{
    if (nome.is_string())
        return testoSemplice(nome, 120);
    // A numeric name such as 7 becomes "7". Null, booleans, arrays and objects give an empty
    // string, which nomeDiPersona and the persons' rows treat as no name.
    if (nome.is_number())
        return QString::fromStdString(nome.dump());
    return {};
}

QString dataBreve(qint64 secondi)
{
    // The day depends on this device's time zone: 0 is 1/1/1970 in UTC but 31/12/1969 in New York.
    const QDate d = QDateTime::fromSecsSinceEpoch(secondi).toLocalTime().date();
    return QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year());
}

QString descrizionePersona(const Stato& stato, const QString& email)
{
    const Persona* p = stato.persone().trova(email);
    if (!p)
        return {};
    // Returns before projects and expiry are looked at, so neither is written for a titolare.
    if (p->titolare())
        return QStringLiteral("titolare: approva tutte le chiavi");
    QString testo = QStringLiteral("collega · progetti: ") +
                    (p->ambiti.isEmpty() ? QStringLiteral("nessuno") : p->ambiti.join(QStringLiteral(", ")));
    if (p->scade)
        testo += QStringLiteral(" · fino al ") + dataBreve(*p->scade);
    // The record was found in persone(), yet persona() may give nothing for the same e-mail; that
    // difference is what marks it as expired.
    if (!stato.persona(email))
        testo += QStringLiteral(" · SCADUTO");
    return testo;
}

VistaGruppo vistaGruppo(const Stato& stato, const QString& questo, const std::optional<QString>& mia,
                        bool titolare)
{
    VistaGruppo v;
    v.titolare = titolare;
    const Protocollo& protocollo = stato.protocollo();
    if (stato.chiaveGenesi())
        v.codiceGruppo = protocollo.codiceAbbinamento(*stato.chiaveGenesi());

    // Empty when no living person owns this device. Records without an owner carry "" too, hence
    // the isEmpty() checks before each comparison with io below.
    const QString io = mia.value_or(QString());
    v.iconaUtente = titolare ? QStringLiteral("titolare") : QStringLiteral("collega");
    v.titoloUtente = QStringLiteral("Tu: ") + nomeDiPersona(stato, io);
    v.sottotitoloUtente = mia && stato.persone().trova(*mia)
                              ? descrizionePersona(stato, *mia)
                              : QStringLiteral("persona non ancora nel registro");

    const QList<const Persona*> persone = inOrdine(stato);
    QList<const Ambito*> ambiti;
    for (const auto& [nome, a] : stato.ambiti())
        ambiti.append(&a);
    // Compares by character code, so "Zeta" comes before "alfa".
    std::sort(ambiti.begin(), ambiti.end(),
              [](const Ambito* a, const Ambito* b) { return a->nome < b->nome; });
    for (const Ambito* a : std::as_const(ambiti)) {
        QStringList colleghi;
        for (const Persona* p : persone)
            if (p->ambiti.contains(a->nome))
                colleghi.append(nomeDiPersona(stato, p->email));
        const QString nome = testoSemplice(a->nome, 120);
        VoceGruppo e;
        e.chiave = a->nome;
        e.icona = QStringLiteral("cartella");
        e.titolo = nome;
        e.nome = a->nome;
        // A project without a collection of its own, say Alfa, shows «Progetto Alfa».
        e.sottotitolo =
            QStringLiteral("voci ") + nome + QStringLiteral("/… · raccolta «") +
            testoSemplice(a->raccolta.value_or(QStringLiteral("Progetto ") + a->nome), 120) +
            QStringLiteral("»\ncolleghi: ") +
            (colleghi.isEmpty() ? QStringLiteral("nessuno") : colleghi.join(QStringLiteral(", ")));
        e.togli = titolare;
        v.progetti.append(e);
    }

    // Counted in one pass ahead of the persons; value() later gives 0 for whoever has no device.
    QHash<QString, int> dispositiviDi;
    for (const auto& [pub, d] : stato.dispositivi())
        ++dispositiviDi[d.persona];
    for (const Persona* p : persone) {
        const bool sono = p->email == io && !io.isEmpty();
        const QString nome = testoNome(p->nome);
        VoceGruppo e;
        e.chiave = p->email;
        e.avatar = nome.isEmpty() ? p->email : nome;
        e.titolo = (nome.isEmpty() ? testoSemplice(p->email, 120) : nome) +
                   (sono ? QStringLiteral(" (tu)") : QString());
        e.sottotitolo = testoSemplice(p->email, 120) + u'\n' + descrizionePersona(stato, p->email) +
                        QStringLiteral(" · dispositivi: ") + QString::number(dispositiviDi.value(p->email));
        // Even a titolare gets neither removal nor editing on their own row.
        e.togli = titolare && !sono;
        e.modifica = titolare && !sono;
        e.nome = nome.isEmpty() ? p->email : nome;
        v.persone.append(e);
    }

    for (const Dispositivo* d : perProprietario(stato.dispositivi())) {
        // The platform is free JSON: the type test comes first because get<std::string>() throws
        // on anything but a string.
        const bool android = d->piattaforma.is_string() && d->piattaforma.get<std::string>() == "android";
        const bool questa = d->pub == questo;
        VoceGruppo e;
        e.chiave = d->pub;
        e.icona = android ? QStringLiteral("telefono") : QStringLiteral("computer");
        e.nome = testoNome(d->nome);
        e.titolo = e.nome + (questa ? QStringLiteral(" (questo)") : QString());
        e.sottotitolo = QStringLiteral("di ") + nomeDiPersona(stato, d->persona) + QStringLiteral(" · ") +
                        testoNome(d->piattaforma) + QStringLiteral(" · codice ") +
                        protocollo.codiceAbbinamento(d->pub);
        // This device is never removable from its own list. Others are for a titolare or for their
        // owner, and a viewer without a person does not count as owner of ownerless devices.
        e.togli = !questa && (titolare || (!io.isEmpty() && d->persona == io));
        v.dispositivi.append(e);
    }

    for (const Host* h : perProprietario(stato.host())) {
        VoceGruppo e;
        e.chiave = h->pub;
        e.icona = QStringLiteral("server");
        e.nome = testoNome(h->nome);
        e.titolo = e.nome;
        e.sottotitolo = QStringLiteral("di ") + nomeDiPersona(stato, h->persona) +
                        (stato.eTitolare(h->persona) ? QStringLiteral(" · può chiedere tutte le chiavi")
                                                     : QStringLiteral(" · solo i suoi progetti")) +
                        QStringLiteral(" · codice ") + protocollo.codiceAbbinamento(h->pub);
        e.togli = titolare || (!io.isEmpty() && h->persona == io);
        v.computer.append(e);
    }
    return v;
}

} // namespace serrapasso
