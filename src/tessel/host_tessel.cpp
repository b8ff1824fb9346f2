/*
 * Runs the host's side of the exchange with the relay: it opens the paired computer's identity,
 * replays the group's ledger, signs session keys, and sends requests and waits for their outcome.
 * apri builds the object from stored configuration and key; stato keeps the ledger between calls
 * and fetches only what follows m_letti. inviaEAttendi posts an envelope and hands over to
 * attendi, which polls until finale takes the result. The chosen session and the wait limit are
 * shared state, so scegliSessione and impostaAttesa belong before the calls that use them.
 */
#include "host_tessel.h"

#include "core/proto/base64url.h"
#include "core/proto/errore_protocollo.h"
#include "core/proto/sodio.h"
#include "errore_tessel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <QCoroTimer>
#include <QFile>
#include <sodium.h>
#include <unistd.h>

namespace serrapasso {

QString sessionePredefinita()
{
    // The first variable that is set and not empty wins, in this order.
    for (const char* variabile : {"TESSEL_SESSIONE", "CLAUDE_SESSION_ID", "CLAUDE_CODE_SESSION_ID"})
        if (qEnvironmentVariableIsSet(variabile) && !qEnvironmentVariable(variabile).isEmpty())
            return qEnvironmentVariable(variabile);
    // The terminal session and its start time: a new agent session, a new shell
    // session, a new key; a reused process id does not reuse the key.
    const pid_t sessione = getsid(0);
    // The process name in this file is in parentheses and may itself hold spaces or ")", so fields
    // are counted after the last one. There index 0 is the third field, the state, and index 19 is
    // the twenty-second, the start time. If the file cannot be opened the id simply ends in "-".
    QFile stat(QStringLiteral("/proc/%1/stat").arg(sessione));
    QByteArray inizio;
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray testo = stat.readAll();
        inizio = testo.mid(testo.lastIndexOf(')') + 2).split(' ').value(19);
    }
    return QStringLiteral("terminale-%1-%2").arg(sessione).arg(QString::fromLatin1(inizio));
}

// Null when the envelope's key is not a registered device; personaDi is asked only about keys that
// are.
const Persona* personaDelDispositivo(const Stato& stato, const Json& busta)
{
    const QString chi = testoDi(membro(busta, "chiave"));
    return stato.dispositivi().contiene(chi) ? stato.personaDi(chi) : nullptr;
}

// Being in the group is not enough: the device's owner must be allowed to approve this very item.
void verificaFirmatario(const Stato& stato, const Json& busta, const QString& voce)
{
    const Persona* persona = personaDelDispositivo(stato, busta);
    if (!persona || !stato.puoApprovare(persona->email, voce))
        throw ErroreTessel(QStringLiteral("risposta firmata da una chiave che non può approvare «") + voce +
                           QStringLiteral("»: scartata"));
}

// Members are initialised in the order the class declares them, so m_configurazione and
// m_protocollo must be declared before m_postino, which reads them. `archivio` is kept as a plain
// pointer and must outlive this object.
HostTessel::HostTessel(ArchivioHost* archivio, Json configurazione, Firmatario chiave)
    : m_archivio(archivio)
    , m_configurazione(std::move(configurazione))
    , m_chiave(std::move(chiave))
    , m_postino(std::make_unique<PostinoHost>(testoDi(m_configurazione["postino"]), m_protocollo))
    , m_sessione(sessionePredefinita())
{
    impostaAttesa(std::nullopt);
}

QCoro::Task<std::unique_ptr<HostTessel>> HostTessel::apri(ArchivioHost* archivio)
{
    const Json configurazione = archivio->configurazione();
    if (!configurazione.contains("genesi") || !configurazione.contains("postino"))
        throw ErroreTessel(QStringLiteral("questo computer non è abbinato a un gruppo: "
                                          "tessel abbina --postino URL --nome NOME"));
    const std::optional<QByteArray> seme = co_await archivio->segreto(QStringLiteral("host"));
    if (!seme)
        throw ErroreTessel(QStringLiteral("la chiave di questo computer non c'è più: abbinalo di nuovo"));
    co_return std::unique_ptr<HostTessel>(
        new HostTessel(archivio, configurazione, Firmatario::daSeme(*seme)));
}

// m_stato and m_letti advance together and survive between calls, so a later call reads only new
// entries. Calls must not overlap: if two both ask from 7, the second to resume finds entry 8
// already counted and throws.
QCoro::Task<Stato> HostTessel::stato()
{
    if (!m_stato)
        m_stato.emplace(m_protocollo, testoDi(m_configurazione["genesi"]));
    for (;;) {
        const QString percorso = QStringLiteral("/v1/registro?da=") + QString::number(m_letti);
        const RispostaRelay r = co_await m_postino->get(percorso, &m_chiave);
        const Json& pagina = PostinoHost::richiedi200(r);
        const Json& voci = membro(pagina, "voci");
        const Json& altre = membro(pagina, "altre");
        if (!voci.is_array() || !altre.is_boolean())
            throw ErroreTessel(
                QStringLiteral("il postino manda una pagina del registro senza «voci» o «altre»"));
        // The page's signatures first, side by side on the cores.
        m_stato->preverificaVoci(voci.begin(), voci.end());
        for (const Json& record : voci) {
            const std::optional<qint64> seq = interoDi(membro(record, "seq"));
            // Numbers must rise but may skip: after 7, 9 is accepted, while 7 or 5 is refused.
            if (!seq || *seq <= m_letti)
                throw ErroreTessel(QStringLiteral("il registro del postino non torna: voci fuori ordine"));
            try {
                m_stato->applica(membro(record, "busta"));
            } catch (const ErroreProtocollo& e) {
                throw ErroreTessel(QStringLiteral("il registro del postino non torna: ") + e.messaggio());
            } catch (const std::exception&) {
                throw ErroreTessel(QStringLiteral("il registro del postino non torna: voce malformata"));
            }
            // Moved only once the entry is applied, so after a failure the next call asks for that
            // entry again.
            m_letti = *seq;
        }
        if (!altre.get<bool>())
            break;
        // Every page moves forward, so a relay cannot keep us reading.
        if (voci.empty())
            throw ErroreTessel(QStringLiteral("il postino dice che il registro continua ma non manda voci"));
    }
    // Checked after the last page, because a later entry can add or remove this host.
    if (!m_stato->host().contiene(m_chiave.pub()))
        throw ErroreTessel(QStringLiteral("questo computer non è (più) nel gruppo"));
    // Giving away m_stato itself would leave the next call adding new entries to an emptied
    // ledger.
    Stato copia = *m_stato; // QCoro moves from whatever co_return names
    co_return copia;
}

// An empty `id` keeps the current session, but the label is replaced even by an empty one;
// bustaSessione then shows the session id instead.
void HostTessel::scegliSessione(const QString& id, const QString& etichetta)
{
    if (!id.isEmpty())
        m_sessione = id;
    m_etichetta = etichetta;
}

// The seed is stored under the session id, so changing session changes the key pair asked for.
QCoro::Task<CoppiaBusta> HostTessel::coppiaSessione()
{
    const QString nome = QStringLiteral("sessione-") + m_sessione;
    std::function<QByteArray()> nuovo = [] {
        QByteArray seme(32, Qt::Uninitialized);
        randombytes_buf(seme.data(), 32);
        return seme;
    };
    const QByteArray seme = co_await m_archivio->segretoOCrea(nome, std::move(nuovo));
    co_return CoppiaBusta::daSeme(seme);
}

// Uses the current m_sessione, so `coppia` must come from coppiaSessione for that same session.
// The host's key signs the envelope, binding the session key to this computer.
Json HostTessel::bustaSessione(const CoppiaBusta& coppia) const
{
    Json dati{{"id", u8(m_sessione)}, {"pub", u8(coppia.pub())}, {"host", u8(m_chiave.pub())}};
    dati["etichetta"] = u8(m_etichetta.isEmpty() ? m_sessione : m_etichetta);
    return m_protocollo.busta(QStringLiteral("sessione"), dati, m_chiave);
}

QString HostTessel::idNuovo() const
{
    return idCasuale();
}

namespace {

// The relay's status of request `id`, checked before anything of it is used.
const Json& statoDi(const RispostaRelay& risposta, const QString& id)
{
    const Json& stato = PostinoHost::richiedi200(risposta);
    static const QStringList noti{QStringLiteral("in-attesa"), QStringLiteral("risposta"),
                                  QStringLiteral("deposito"), QStringLiteral("scaduta")};
    const Json& nome = membro(stato, "stato");
    // Callers treat whatever is not "in-attesa" as final, so an unknown state has to stop here.
    if (!nome.is_string() || !noti.contains(testoDi(nome)))
        throw ErroreTessel(QStringLiteral("il postino risponde con uno stato sconosciuto: ") +
                           descriviValore(nome));
    // A missing id is accepted; only a different one is refused.
    if (const Json& altro = membro(stato, "id"); !altro.is_null() && testoDi(altro) != id)
        throw ErroreTessel(QStringLiteral("il postino risponde per un'altra richiesta: scartato"));
    if ((nome == "risposta" || nome == "deposito") && !membro(stato, "busta").is_object())
        throw ErroreTessel(QStringLiteral("il postino manda una risposta senza «busta»"));
    return stato;
}

constexpr qint64 attesaMassima = 25 * 3600 + 600; // a proposal waits a day at most
constexpr qint64 margine = 60;                    // after the wait: reading the ledger, opening the answer

} // namespace

QCoro::Task<Json> HostTessel::inviaEAttendi(Json busta, std::optional<QString> firmaToken, Json contesto)
{
    // Read before `busta` is moved into the body below.
    const QString id = testoDi(m_protocollo.apri(busta)["id"]);
    Json corpo{{"busta", std::move(busta)}};
    if (firmaToken)
        corpo["firma_token"] = u8(*firmaToken);
    const RispostaRelay inviata =
        co_await m_postino->post(QStringLiteral("/v1/host/richieste"), std::move(corpo));
    const Json& stato = statoDi(inviata, id);
    // The relay may settle the request at once; then there is nothing to save or wait for.
    if (stato["stato"] != "in-attesa")
        co_return finale(stato, id);
    std::fprintf(stderr, "tessel: richiesta %s inviata, in attesa di una risposta\n", qPrintable(id));
    std::fflush(stderr);
    // Saved before waiting, so the request can be resumed by id if this process ends first.
    if (!contesto.is_null()) {
        contesto["id"] = u8(id);
        m_archivio->salvaAttesa(id, contesto);
    }
    co_return co_await attendi(id);
}

// Forgets the saved wait for expired requests too, hence before the throw. Returns a copy, which
// outlives the relay's response.
Json HostTessel::finale(const Json& stato, const QString& id) const
{
    m_archivio->togliAttesa(id);
    if (stato["stato"] == "scaduta")
        throw ErroreTessel(QStringLiteral("nessuno ha risposto in tempo"), ErroreTessel::scaduta);
    return stato;
}

// Also gives the relay client a deadline in milliseconds: 30 seconds plus the margin make 90000.
// attendi starts that clock afresh.
void HostTessel::impostaAttesa(std::optional<qint64> secondi)
{
    m_attesa = secondi;
    m_postino->impostaTermine(QDeadlineTimer((secondi.value_or(attesaMassima) + margine) * 1000));
}

// `id` is taken by value because a reference could dangle while the coroutine is suspended.
// Running out of time here leaves the saved wait in place, so it can be resumed.
QCoro::Task<Json> HostTessel::attendi(QString id)
{
    // Until --attendi ends, else until the relay's own expiry (a little
    // after, so that its "scaduta" is what we report).
    const qint64 adesso = m_protocollo.adesso();
    qint64 fine = adesso + m_attesa.value_or(attesaMassima);
    m_postino->impostaTermine(QDeadlineTimer((fine - adesso + margine) * 1000));
    bool daRelay = !m_attesa;
    qint64 pausa = 1;
    std::optional<QString> ultimoGuasto;
    for (;;) {
        const qint64 resta = fine - m_protocollo.adesso();
        if (resta <= 0) {
            if (ultimoGuasto)
                throw ErroreTessel(*ultimoGuasto +
                                       QStringLiteral(" fino alla fine dell'attesa; la richiesta ") + id +
                                       QStringLiteral(" può essere ancora in attesa: tessel attendi ") + id,
                                   ErroreTessel::scaduta);
            if (daRelay)
                throw ErroreTessel(QStringLiteral("nessuno ha risposto in tempo"), ErroreTessel::scaduta);
            throw ErroreTessel(QStringLiteral("attesa finita: la richiesta ") + id +
                                   QStringLiteral(" resta in attesa sul postino; per riprendere: tessel "
                                                  "attendi ") +
                                   id,
                               ErroreTessel::scaduta);
        }
        // The relay holds each call open for up to 50 seconds, less near the end: with 12 left it
        // is asked for 12.
        const QString percorso = QStringLiteral("/v1/host/richieste/") + id + QStringLiteral("?attendi=") +
                                 QString::number(std::clamp<qint64>(resta, 1, 50));
        RispostaRelay r;
        // Carried out of the handler because C++ does not allow co_await inside a catch block.
        std::optional<QString> guasto;
        try {
            r = co_await m_postino->get(percorso, &m_chiave);
        } catch (const ErroreRetePostino& e) {
            guasto = e.messaggio();
        }
        // A round that succeeds clears it, so the final message blames the network only if the
        // last attempt failed.
        ultimoGuasto = guasto;
        if (guasto) {
            // A network that comes and goes does not end the wait.
            std::fprintf(stderr, "tessel: %s; riprovo tra %s s\n", qPrintable(*guasto),
                         qPrintable(QString::number(pausa)));
            // Pauses grow 1, 2, 4, 8, 16, then stay at 30 seconds, but never run past the time
            // left.
            co_await QCoro::sleepFor(std::chrono::seconds(std::min(pausa, std::max<qint64>(resta, 1))));
            pausa = std::min<qint64>(pausa * 2, 30);
            continue;
        }
        pausa = 1;
        // Resuming an unknown request would be pointless, so its saved wait goes as well.
        if (r.stato == 404) {
            m_archivio->togliAttesa(id);
            throw ErroreTessel(QStringLiteral("il postino non conosce (più) la richiesta ") + id,
                               ErroreTessel::scaduta);
        }
        const Json& stato = statoDi(r, id);
        if (stato["stato"] != "in-attesa")
            co_return finale(stato, id);
        // Can only bring the end forward: an expiry 600 seconds away ends the wait after 630. With
        // --attendi the user's limit stands.
        if (const std::optional<qint64> scade = interoDi(membro(stato, "scade")); scade && daRelay)
            fine = std::min(fine, *scade + 30);
    }
}

} // namespace serrapasso
