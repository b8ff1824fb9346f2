/*
 * Holds the application's groups, each with its own settings, device key, vault and engine, and
 * runs the callers' choices on the right one. The start reads the saved settings, opens the first
 * group and then those it lists, and starts an engine for each group that has a "genesi"; engine
 * events come back through one forwarder that notes their group before emitting them again. A
 * decision on a request passes the person's verification and then the engine, while other changes
 * to a group pass an optional confirmation and then esegui. Failures end as text in m_errore,
 * which the next operation may clear. The object can be destroyed during a wait, so the longer
 * coroutines keep a QPointer to it and test that before touching members again.
 */
#include "app_stato.h"

#include "core/proto/base64url.h"
#include "core/proto/errore_protocollo.h"
#include "core/proto/sodio.h"
#include "core/stato/modi.h"
#include "raffiche.h"
#include "testo_semplice.h"

#include <algorithm>
#include <QStandardPaths>
#include <QUuid>
#include <vector>

namespace serrapasso {

namespace {

QString nuovoUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Hands back an owning raw pointer, which avvia puts into m_archivio at once. An empty folder
// means the per-user data directory plus "/serrapasso"; any other value is used as it stands.
QCoro::Task<ArchivioApp*> apriArchivio(QString cartella, QString servizio)
{
    if (cartella.isEmpty()) {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        cartella = base + QStringLiteral("/serrapasso");
    }
    co_return new ArchivioApp(cartella, servizio);
}

// A text that was never saved reads as "{}", so a first start gets an empty object. Valid JSON of
// another kind, such as "[1]" or "null", is refused here, because the callers go on to set named
// fields in the result; malformed JSON already throws in the parse.
Json oggettoDaTesto(const std::optional<QString>& testo)
{
    Json j = Json::parse(testo.value_or(QStringLiteral("{}")).toStdString());
    if (!j.is_object())
        throw ErroreProtocollo(QStringLiteral("configurazione non valida: non è un oggetto JSON"));
    return j;
}

} // namespace

// The clock is taken from m_opzioni because the parameter has been moved from by then. Members are
// initialized in the order the class declares them, so m_opzioni has to be declared before
// m_protocollo.
AppStato::AppStato(Opzioni opzioni, QObject* genitore)
    : QObject(genitore)
    , m_opzioni(std::move(opzioni))
    , m_protocollo(m_opzioni.orologio)
{}

AppStato::~AppStato()
{
    // Engines first: they hold the groups' keys, views and vault clients.
    for (auto& g : m_gruppi)
        g->motore.reset();
}

void AppStato::cancellaErrore()
{
    m_errore.reset();
    _notifica();
}

void AppStato::impostaErrore(QString testo)
{
    m_errore = std::move(testo);
    _notifica();
}

// Runs a task nobody awaits and turns its exception into status text with the given prefix. The
// lambda is a coroutine and its closure is gone once this statement ends, so everything it needs
// is passed as a parameter, which lives in the coroutine's frame; a capture would dangle after the
// first suspension.
void AppStato::_inSottofondo(QCoro::Task<> compito, QString prefisso)
{
    [](QPointer<AppStato> vivo, QCoro::Task<> flusso, QString testa) -> QCoro::Task<> {
        try {
            co_await flusso;
        } catch (const std::exception& e) {
            if (vivo)
                vivo->impostaErrore(testa + testoErrore(e));
        }
    }(this, std::move(compito), std::move(prefisso));
}

// Loads the settings, opens the groups, then starts their engines. A failure at any step becomes
// the "avvio: " text and the start still counts as done, so fase() leaves Fase::avvio and the
// error can be shown.
QCoro::Task<> AppStato::avvia()
{
    QPointer<AppStato> vivo(this);
    try {
        assicuraSodio();
        m_archivio.reset(co_await apriArchivio(m_opzioni.cartella, m_opzioni.servizioSegreti));
        const std::optional<QString> testo = co_await m_archivio->leggi(QStringLiteral("config"));
        if (!vivo)
            co_return;
        Json cfg = oggettoDaTesto(testo);
        if (membro(cfg, "device_id").is_null())
            cfg["device_id"] = u8(nuovoUuid());
        // Has to be set before the save: while no group is open, config() returns m_config, and
        // that is what _salvaConfig writes. Once the first group is opened below, config() reads
        // that group's copy instead.
        m_config = std::move(cfg);
        co_await _salvaConfig();
        // The empty id marks the first group, which takes over the application's own settings;
        // _salvaGruppo relies on the same mark.
        co_await _apriGruppo(QString(), m_config);
        QStringList ids;
        for (const Json& id : membro(m_gruppi.front()->config, "gruppi"))
            ids.append(testoDi(id));
        for (const QString& id : ids) {
            // Each further group keeps its settings under its own key in the common archive: id
            // "abc" is read from "g.abc.config". A missing entry gives an empty object.
            const QString chiave = QStringLiteral("g.") + id + QStringLiteral(".config");
            const std::optional<QString> suo = co_await m_archivio->leggi(chiave);
            co_await _apriGruppo(id, oggettoDaTesto(suo));
            if (!vivo)
                co_return;
        }
        // The saved index goes in raw and is then clamped by indiceAttivo(), which reads this same
        // member. With three groups a saved 5 becomes 2, and a missing value gives 0.
        m_indiceAttivo = static_cast<int>(interoDi(membro(config(), "gruppo_attivo")).value_or(0));
        m_indiceAttivo = indiceAttivo();
        // Set before the engines start, so that fase() already reports the active group's own
        // phase while they are starting.
        m_avviato = true;
        for (std::size_t i = 0; i < m_gruppi.size(); ++i)
            if (!membro(m_gruppi[i]->config, "genesi").is_null())
                co_await _avviaMotore(m_gruppi[i].get());
    } catch (const std::exception& e) {
        if (!vivo)
            co_return;
        m_errore = QStringLiteral("avvio: ") + testoErrore(e);
    }
    if (!vivo)
        co_return;
    m_avviato = true;
    _notifica();
    // D-Bus round trips: the screens come first, a missing facility shows when found.
    _inSottofondo(controllaVerifica(), QString());
}

// Opens one group and appends it to m_gruppi, which owns it; the returned pointer is only
// borrowed. The vault's saved state is restored last, when the group is already in the list.
QCoro::Task<GruppoApp*> AppStato::_apriGruppo(QString id, Json config)
{
    const ArchivioConPrefisso vista(*m_archivio, id);
    // The device key is derived from this seed, so the seed is created once and stored before use.
    // Without the stored copy each start would give the device a new identity, unknown to the
    // group's ledger.
    std::optional<QString> seme = co_await vista.leggi(QStringLiteral("dispositivo_seme"), true);
    if (!seme) {
        seme = b64u(byteCasuali(Firmatario::lunghezzaSeme));
        co_await vista.scrivi(QStringLiteral("dispositivo_seme"), *seme, true);
    }
    auto gruppo =
        std::make_unique<GruppoApp>(id, *m_archivio, std::move(config), Firmatario::daSeme(ub64u(*seme)));
    const Json pub{{"pub", u8(gruppo->io.pub())},
                   {"codice", u8(m_protocollo.codiceAbbinamento(gruppo->io.pub()))}};
    // Written anew at each opening from the key just derived, so the stored public key and pairing
    // code match the seed.
    co_await vista.scrivi(QStringLiteral("dispositivo_pub"), qs(pub.dump()));
    if (membro(gruppo->config, "device_id").is_null())
        gruppo->config["device_id"] = u8(nuovoUuid());
    gruppo->vault = _nuovoVault(*gruppo);
    GruppoApp* g = gruppo.get();
    m_gruppi.push_back(std::move(gruppo));
    co_await _ripristinaVault(g);
    co_return g;
}

// Throws when the group has no relay address yet. The engine receives plain pointers to the
// group's archive, key and vault, so it must be destroyed before them; the destructor above resets
// the engines first for this reason.
std::unique_ptr<Motore> AppStato::_creaMotore(GruppoApp& gruppo)
{
    const std::optional<QString> postino = gruppo.postino();
    if (!postino)
        throw ErroreProtocollo(QStringLiteral("prima l'indirizzo del postino"));
    return std::make_unique<Motore>(&gruppo.archivio, gruppo.impostazione("genesi"), &gruppo.io,
                                    _nomeDispositivo(gruppo), *postino, m_protocollo, gruppo.vault.get());
}

// Can be called again for a group that already has an engine: the engine is kept and the old
// connection dropped, otherwise each event would be forwarded twice. The connection is made before
// the engine starts, so events from the start itself are not lost. The phase becomes Fase::pronto
// only after the start succeeds; if it throws, the phase stays as it was.
QCoro::Task<> AppStato::_avviaMotore(GruppoApp* gruppo)
{
    QPointer<AppStato> vivo(this);
    if (!gruppo->motore)
        gruppo->motore = _creaMotore(*gruppo);
    QObject::disconnect(gruppo->iscrizione);
    gruppo->iscrizione = connect(gruppo->motore.get(), &Motore::evento, this,
                                 [this, gruppo](const EventoCondiviso& e) { _inoltra(gruppo, e); });
    co_await gruppo->motore->avvia();
    if (!vivo)
        co_return;
    gruppo->fase = Fase::pronto;
    _notifica();
    _completaNomeGruppo(gruppo);
    co_await preparaAvvioAutomatico();
}

// An engine error becomes the status text, with the group's name in front only when there are two
// or more groups, as in "[Sito] messaggio".
void AppStato::_inoltra(GruppoApp* gruppo, const EventoCondiviso& e)
{
    if (const auto* errore = std::get_if<EvErrore>(e.get())) {
        m_errore = m_gruppi.size() >= 2
                       ? QStringLiteral("[") + gruppo->nome() + QStringLiteral("] ") + errore->messaggio
                       : errore->messaggio;
    }
    // The map does not keep events alive, so entries of events already released are dropped here;
    // otherwise it would grow with each event. The new entry goes in before the emit because a
    // directly connected slot may call gruppoDi on the event it receives.
    std::erase_if(m_gruppoDiEvento, [](const auto& voce) { return voce.first.expired(); });
    m_gruppoDiEvento[e] = gruppo;
    Q_EMIT evento(e);
    _notifica();
}

QCoro::Task<> AppStato::_salvaConfig()
{
    co_await m_archivio->scrivi(QStringLiteral("config"), qs(config().dump()));
}

// The first group has the empty id and its settings are the application's, so they are saved under
// the application's key; the others go through their own archive view.
QCoro::Task<> AppStato::_salvaGruppo(GruppoApp* gruppo)
{
    if (gruppo->id.isEmpty()) {
        co_await _salvaConfig();
        co_return;
    }
    co_await gruppo->archivio.scrivi(QStringLiteral("config"), qs(gruppo->config.dump()));
}

// The first group's settings are the application's.
const Json& AppStato::config() const
{
    return m_gruppi.empty() ? m_config : m_gruppi.front()->config;
}

// Brings m_indiceAttivo into range: with three groups, -1 gives 0 and 7 gives 2. The empty list is
// handled apart because the upper bound would be -1, below the lower one, and std::clamp is
// undefined for that.
int AppStato::indiceAttivo() const
{
    if (m_gruppi.empty())
        return 0;
    return std::clamp(m_indiceAttivo, 0, static_cast<int>(m_gruppi.size()) - 1);
}

GruppoApp* AppStato::attivo() const
{
    return m_gruppi.empty() ? nullptr : m_gruppi[static_cast<std::size_t>(indiceAttivo())].get();
}

Fase AppStato::fase() const
{
    if (!m_avviato)
        return Fase::avvio;
    const GruppoApp* g = attivo();
    return g ? g->fase : Fase::configurazione;
}

bool AppStato::improntaApprovazioni() const
{
    return membro(config(), "impronta_approvazioni") == true;
}

// On unless the setting is exactly false, so a missing value means that confirmations are asked.
// improntaApprovazioni is the reverse: off unless exactly true.
bool AppStato::confermaSempre() const
{
    return membro(config(), "conferma_sempre") != false;
}

bool AppStato::avvioAutomatico() const
{
    return membro(config(), "avvio_automatico") == true;
}

std::optional<QString> AppStato::lingua() const
{
    const Json& v = membro(config(), "lingua");
    return v.is_string() ? std::optional<QString>(qs(v.get<std::string>())) : std::nullopt;
}

Motore* AppStato::motore() const
{
    const GruppoApp* g = attivo();
    return g ? g->motore.get() : nullptr;
}

// The active group's address comes first, then the first address found among the groups in list
// order, and an empty text when none has one.
QString AppStato::postino() const
{
    if (const GruppoApp* g = attivo(); g && g->postino())
        return *g->postino();
    for (const auto& g : m_gruppi)
        if (g->postino())
            return *g->postino();
    return QString();
}

QString AppStato::nome() const
{
    const GruppoApp* g = attivo();
    return g ? _nomeDispositivo(*g) : _nomePredefinito(nullptr);
}

QString AppStato::nomeGruppo() const
{
    const GruppoApp* g = attivo();
    return g ? g->nome() : QString();
}

std::optional<QString> AppStato::serverVault() const
{
    const GruppoApp* g = attivo();
    return g ? g->impostazione("vault") : std::nullopt;
}

// The address set for the vault wins over the group's colleague; with neither, or with no group,
// the text is empty.
QString AppStato::emailVault() const
{
    const GruppoApp* g = attivo();
    if (!g)
        return QString();
    return g->impostazione("email").value_or(g->collega().value_or(QString()));
}

std::optional<QString> AppStato::collega() const
{
    const GruppoApp* g = attivo();
    return g ? g->collega() : std::nullopt;
}

std::optional<QString> AppStato::miaEmail() const
{
    const GruppoApp* g = attivo();
    return g ? g->miaEmail() : std::nullopt;
}

// With no group at all this answers true.
bool AppStato::sonoTitolare() const
{
    const GruppoApp* g = attivo();
    return !g || g->sonoTitolare();
}

bool AppStato::vaultSbloccato() const
{
    const GruppoApp* g = attivo();
    return g && g->vaultSbloccato();
}

std::optional<QString> AppStato::codiceIngresso() const
{
    const GruppoApp* g = attivo();
    return g ? g->codiceIngresso : std::nullopt;
}

GruppoApp* AppStato::gruppoDi(const EventoCondiviso& evento) const
{
    const auto it = m_gruppoDiEvento.find(evento);
    return it == m_gruppoDiEvento.end() ? nullptr : it->second;
}

// Searches the groups in list order and returns the first whose engine passes the test; groups
// without an engine are skipped. The gruppoDi... lookups for items below differ only in the
// collection they test, and null means that no running engine holds the id.
GruppoApp* AppStato::_gruppoCon(const std::function<bool(const Motore&)>& contiene) const
{
    for (const auto& g : m_gruppi)
        if (g->motore && contiene(*g->motore))
            return g.get();
    return nullptr;
}

GruppoApp* AppStato::gruppoDiRichiesta(const QString& id) const
{
    return _gruppoCon([&id](const Motore& m) { return m.richieste().contiene(id); });
}

GruppoApp* AppStato::gruppoDiStore(const QString& id) const
{
    return _gruppoCon([&id](const Motore& m) { return m.store().contiene(id); });
}

GruppoApp* AppStato::gruppoDiAmend(const QString& id) const
{
    return _gruppoCon([&id](const Motore& m) { return m.amend().contiene(id); });
}

GruppoApp* AppStato::gruppoDiProposta(const QString& id) const
{
    return _gruppoCon([&id](const Motore& m) { return m.proposte().contiene(id); });
}

GruppoApp* AppStato::gruppoDiAbbinamento(const QString& id) const
{
    return _gruppoCon([&id](const Motore& m) { return m.abbinamenti().contiene(id); });
}

// The index is stored and then clamped like the one read at the start, so 9 with three groups
// selects and saves 2. The choice is saved in the first group's settings, so at least one group
// must be open.
QCoro::Task<> AppStato::scegliGruppo(int indice)
{
    m_indiceAttivo = indice;
    m_indiceAttivo = indiceAttivo();
    m_gruppi.front()->config["gruppo_attivo"] = m_indiceAttivo;
    co_await _salvaConfig();
    _notifica();
}

// Does nothing for a group that is already active or is not in the list. The switch is saved in
// the background, and a failure shows with the prefix given here.
void AppStato::rendiAttivo(GruppoApp* gruppo)
{
    for (std::size_t i = 0; i < m_gruppi.size(); ++i)
        if (m_gruppi[i].get() == gruppo && static_cast<int>(i) != indiceAttivo())
            _inSottofondo(scegliGruppo(static_cast<int>(i)), QStringLiteral("cambio di gruppo: "));
}

// Waits until at least one group is ready, then applies the saved choice to the system again. A
// missing setting counts as on: it is applied first and stored after, so if imposta throws the
// setting stays missing and the next call tries again.
QCoro::Task<> AppStato::preparaAvvioAutomatico()
{
    if (std::none_of(m_gruppi.begin(), m_gruppi.end(), [](const auto& g) { return g->fase == Fase::pronto; }))
        co_return;
    try {
        Json& cfg = m_gruppi.front()->config;
        const bool assente = membro(cfg, "avvio_automatico").is_null();
        // The order of the test matters: indexing a missing field of a non-const JSON object would
        // insert it as null, and the check on the left prevents that.
        const bool valore = assente || cfg["avvio_automatico"] == true;
        if (m_opzioni.avvioAutomatico)
            m_opzioni.avvioAutomatico->imposta(valore);
        if (assente)
            cfg["avvio_automatico"] = true;
        co_await _salvaConfig();
    } catch (const std::exception& e) {
        m_errore = QStringLiteral("avvio automatico: ") + testoErrore(e);
    }
}

// The system is changed before the setting, so a failure there leaves the saved value as it was.
QCoro::Task<> AppStato::impostaAvvioAutomatico(bool valore)
{
    try {
        if (m_opzioni.avvioAutomatico)
            m_opzioni.avvioAutomatico->imposta(valore);
        m_gruppi.front()->config["avvio_automatico"] = valore;
        co_await _salvaConfig();
    } catch (const std::exception& e) {
        m_errore = QStringLiteral("avvio automatico: ") + testoErrore(e);
    }
    _notifica();
}

// Turning the option on requires one successful verification first. With the option on,
// _verificaScelta makes the verification mandatory for each approval, so on a device that cannot
// verify no request could be approved any more.
QCoro::Task<> AppStato::impostaImprontaApprovazioni(bool valore)
{
    QPointer<AppStato> vivo(this);
    if (valore) {
        const bool ok = co_await _impronta(QStringLiteral("Attivi l'impronta per ogni approvazione?"), true);
        if (!vivo)
            co_return;
        if (!ok) {
            m_errore = QStringLiteral(
                "impronta non disponibile o non riuscita su questo dispositivo: opzione non attivata");
            _notifica();
            co_return;
        }
    }
    m_gruppi.front()->config["impronta_approvazioni"] = valore;
    co_await _salvaConfig();
    _notifica();
}

QCoro::Task<> AppStato::impostaConfermaSempre(bool valore)
{
    QPointer<AppStato> vivo(this);
    if (valore) {
        // Found again now: a switch shown before the facility went must not turn on.
        co_await controllaVerifica();
        if (!vivo)
            co_return;
        if (!verificaDisponibile()) {
            m_errore = QStringLiteral(
                "nessun lettore di impronte né agente polkit su questo computer: opzione non attivata");
            _notifica();
            co_return;
        }
    }
    m_gruppi.front()->config["conferma_sempre"] = valore;
    co_await _salvaConfig();
    _notifica();
}

// No verifier at all, or one that throws while being asked, counts as absent.
QCoro::Task<> AppStato::controllaVerifica()
{
    QPointer<AppStato> vivo(this);
    bool presente = false;
    if (m_opzioni.verifica) {
        try {
            presente = co_await m_opzioni.verifica->disponibile();
        } catch (const std::exception&) {
            presente = false;
        }
    }
    if (vivo)
        _vistaVerifica(presente);
}

// Notifies only on a change, so repeated checks with the same result cause no redraw.
void AppStato::_vistaVerifica(bool presente)
{
    if (presente == m_verificaPresente)
        return;
    m_verificaPresente = presente;
    _notifica();
}

// The outcome has three cases. True or false is the verifier's answer and is final: a false does
// not fall through to the dialog. An empty one means nothing could verify, and then a required
// check fails while an optional one goes to the explicit dialog, if there is one.
QCoro::Task<bool> AppStato::_impronta(QString motivo, bool obbligatoria)
{
    QPointer<AppStato> vivo(this);
    std::optional<bool> esito;
    if (m_opzioni.verifica) {
        try {
            esito = co_await m_opzioni.verifica->verifica(motivo);
        } catch (const std::exception&) {
            esito.reset();
        }
    }
    if (!vivo)
        co_return false;
    // Any answer, even a refusal, shows that the facility is there; an empty outcome marks it as
    // missing.
    if (m_opzioni.verifica)
        _vistaVerifica(esito.has_value());
    if (esito)
        co_return *esito;
    // Nothing could verify the person: an optional confirmation is theirs to
    // give explicitly, a required one is refused. Neither passes unasked.
    if (obbligatoria || !m_opzioni.confermaEsplicita)
        co_return false;
    const bool si = co_await m_opzioni.confermaEsplicita->chiedi(std::move(motivo));
    if (!vivo)
        co_return false;
    co_return si;
}

QCoro::Task<bool> AppStato::_confermaUtente(QString motivo)
{
    if (!confermaSempre())
        co_return true;
    co_return co_await _impronta(std::move(motivo));
}

// A null group means the active one, settled before the question so that a switch made during the
// wait cannot redirect the operation.
QCoro::Task<bool> AppStato::cambiaGruppo(QString motivo, Operazione operazione, GruppoApp* gruppo)
{
    QPointer<AppStato> vivo(this);
    GruppoApp* g = gruppo ? gruppo : attivo();
    if (!g)
        co_return false;
    const Presenza presenza(*g);
    const bool ok = co_await _confermaUtente(std::move(motivo));
    // The group is the one the person was shown: gone meanwhile, nothing is published.
    if (!ok || !vivo || !presenza.viva())
        co_return false;
    co_await esegui(std::move(operazione), g);
    // esegui returns nothing: it clears m_errore at its start and fills it on failure, so an empty
    // error means success. Testing vivo first keeps m_errore from being read after the object is
    // gone.
    co_return vivo && !m_errore;
}

// The checks run from the cheapest to the one that needs the person: a code that was offered, the
// right to confirm, the right code, and only then the question. True is returned only after the
// approval has run without an error.
QCoro::Task<bool> AppStato::confermaAbbinamento(QString id, QString codice)
{
    QPointer<AppStato> vivo(this);
    GruppoApp* gruppo = gruppoDiAbbinamento(id);
    const Abbinamento* a = gruppo && gruppo->motore ? gruppo->motore->abbinamenti().trova(id) : nullptr;
    // A code that was never offered (none, or made up by a caller) decides nothing.
    if (!a || !a->scelte.contains(codice))
        co_return false;
    m_errore.reset();
    if (!gruppo->motore->puoConfermare(*a)) {
        m_errore = QStringLiteral("questo abbinamento lo conferma un titolare o ") +
                   a->persona.value_or(QStringLiteral("la persona a cui è destinato"));
        _notifica();
        co_return false;
    }
    // An offered but wrong code discards the pairing instead of allowing a second try. This comes
    // after the check on the right to confirm, so who may not confirm cannot discard either.
    if (codice != a->codice) {
        gruppo->motore->scartaAbbinamento(id);
        m_errore = QStringLiteral("codice sbagliato: abbinamento non confermato");
        _notifica();
        co_return false;
    }
    const QString domanda =
        QStringLiteral("Aggiungi al gruppo ") +
        (a->host() ? QStringLiteral("il computer «") : QStringLiteral("il dispositivo «")) +
        testoSemplice(a->nome, 80) + QStringLiteral("»?");
    const bool ok = co_await _confermaUtente(domanda);
    if (!vivo || !ok)
        co_return false;
    // Looked up again: the group, or the pairing, may have gone while the person decided.
    gruppo = gruppoDiAbbinamento(id);
    a = gruppo && gruppo->motore ? gruppo->motore->abbinamenti().trova(id) : nullptr;
    if (!a)
        co_return false;
    // Copied because the closure below is used across waits, during which the engine's list can
    // change and leave the pointer dangling.
    const Abbinamento abbinamento = *a;
    // Named before the wait: GCC 12 destroys a temporary inside co_await twice.
    Operazione conferma = [abbinamento](Motore& m) { return m.approvaAbbinamento(abbinamento); };
    co_await esegui(std::move(conferma), gruppo);
    co_return vivo && !m_errore;
}

// Clears the previous error, runs the operation on the engine and turns an exception into status
// text instead of passing it on. Callers that need the outcome look at m_errore afterwards. A null
// group means the active one.
QCoro::Task<> AppStato::esegui(Operazione operazione, GruppoApp* gruppo)
{
    QPointer<AppStato> vivo(this);
    m_errore.reset();
    try {
        GruppoApp* g = gruppo ? gruppo : attivo();
        if (!g || !g->motore)
            throw ErroreProtocollo(QStringLiteral("nessun gruppo attivo con il motore avviato"));
        co_await operazione(*g->motore);
    } catch (const std::exception& e) {
        if (vivo)
            m_errore = testoErrore(e);
    }
    if (vivo)
        _notifica();
}

// True only when the engine accepted this answer; a refusal by the person, an answer already given
// elsewhere and an error all give false.
QCoro::Task<bool> AppStato::decidi(QString id, Scelta scelta)
{
    QPointer<AppStato> vivo(this);
    m_errore.reset();
    Motore* motore = _motorePer(gruppoDiRichiesta(id), QStringLiteral("risposta: "));
    if (!motore)
        co_return false;
    // What the question will name: the list of names, the item's name if it was found and
    // otherwise the text of the request, or a generic word when the engine does not hold the id.
    QString oggetto;
    if (const RichiestaInArrivo* r = motore->richieste().trova(id))
        oggetto = r->soloNomi() ? QStringLiteral("l'elenco dei nomi")
                                : QStringLiteral("«") + (r->voceTrovata ? r->voceTrovata->nome : r->voce) +
                                      QStringLiteral("»");
    else
        oggetto = QStringLiteral("la chiave");
    const bool ok = co_await _verificaScelta(std::move(oggetto), scelta);
    if (!vivo || !ok)
        co_return false;
    Decisione decisione = [motore, id, scelta] { return motore->decidi(id, scelta); };
    co_return co_await _decidiCon(std::move(decisione), QStringLiteral("risposta: "),
                                  QStringLiteral("un altro dispositivo aveva già risposto"));
}

// Decides whether a choice needs the person. "rifiuta" never does. With improntaApprovazioni on,
// any other choice does, and the check is mandatory. With it off, only modes ending in "-sempre"
// are asked about, and only if confermaSempre is on; that check may fall back to the dialog.
QCoro::Task<bool> AppStato::_verificaScelta(QString oggetto, Scelta scelta)
{
    QPointer<AppStato> vivo(this);
    if (scelta.modo == QLatin1String("rifiuta"))
        co_return true;
    const bool chiedi =
        improntaApprovazioni() || (scelta.modo.endsWith(QLatin1String("-sempre")) && confermaSempre());
    if (!chiedi)
        co_return true;
    QString domanda = QStringLiteral("Approvi ") + oggetto + QStringLiteral(" (") + scelta.etichetta() +
                      QStringLiteral(")?");
    const bool ok = co_await _impronta(std::move(domanda), improntaApprovazioni());
    if (!vivo)
        co_return false;
    if (!ok) {
        if (improntaApprovazioni())
            m_errore = QStringLiteral("approvazione non fatta: serve l'impronta");
        _notifica();
    }
    co_return ok;
}

// Asks one question for the whole batch and returns the ids this call actually decided. Of three
// ids with one already settled, the question says "2 richieste" and the result holds at most two.
QCoro::Task<QStringList> AppStato::decidiTutte(QStringList ids, Scelta scelta)
{
    QPointer<AppStato> vivo(this);
    m_errore.reset();
    // What still waits here and admits the choice: one decided elsewhere meanwhile is
    // skipped, one whose limit forbids it stays pending for a decision of its own.
    QStringList daDecidere;
    for (const QString& id : std::as_const(ids)) {
        const GruppoApp* g = gruppoDiRichiesta(id);
        const RichiestaInArrivo* r = g && g->motore ? g->motore->richieste().trova(id) : nullptr;
        if (r && ammette(*r, scelta, protocollo().adesso()))
            daDecidere.append(id);
    }
    QStringList decise;
    if (daDecidere.isEmpty())
        co_return decise;
    const QString oggetto = daDecidere.size() == 1
                                ? QStringLiteral("1 richiesta")
                                : QString::number(daDecidere.size()) + QStringLiteral(" richieste");
    const bool ok = co_await _verificaScelta(oggetto, scelta);
    if (!vivo || !ok)
        co_return decise;
    // Once and refusals write nothing to the ledger: answered side by side.
    // Lasting ones each publish a permission: one after the other.
    const bool insieme = scelta.modo == modo::unaVolta || scelta.modo == modo::rifiuta;
    std::vector<std::pair<QString, QCoro::Task<bool>>> inCorso;
    std::optional<QString> errore;
    // _decidiCon leaves the reason of a failure in m_errore. It is copied here because another
    // operation can clear the member during the waits that follow.
    const auto esito = [this, &decise, &errore](const QString& id, bool fatto) {
        if (fatto)
            decise.append(id);
        else if (m_errore)
            errore = m_errore;
    };
    for (const QString& id : std::as_const(daDecidere)) {
        // Looked up at each step: a group dropped or a request settled meanwhile is skipped.
        Motore* motore = nullptr;
        if (GruppoApp* g = gruppoDiRichiesta(id); g && g->motore)
            motore = g->motore.get();
        if (!motore)
            continue;
        Decisione decisione = [motore, id, scelta] { return motore->decidi(id, scelta); };
        QCoro::Task<bool> compito = _decidiCon(std::move(decisione), QStringLiteral("risposta: "),
                                               QStringLiteral("un altro dispositivo aveva già risposto"));
        if (insieme) {
            // A QCoro task starts running when it is created, so all these answers are under way
            // before the first is awaited below. In the other branch the await inside the loop
            // keeps the next one from starting.
            inCorso.emplace_back(id, std::move(compito));
            continue;
        }
        const bool fatto = co_await std::move(compito);
        if (!vivo)
            co_return decise;
        esito(id, fatto);
    }
    // Every one is awaited, even once the state is gone: each ends by itself.
    for (auto& [id, compito] : inCorso) {
        const bool fatto = co_await std::move(compito);
        if (vivo)
            esito(id, fatto);
    }
    if (!vivo)
        co_return decise;
    // The last failure stays in the status text, not wiped by a later success.
    if (errore && !m_errore) {
        m_errore = errore;
        _notifica();
    }
    co_return decise;
}

// Only a null group falls back to the active one. A given group without an engine is an error, so
// an action never moves silently to another group's engine. On failure the text is set, observers
// are notified and null is returned.
Motore* AppStato::_motorePer(GruppoApp* gruppo, const QString& prefisso)
{
    GruppoApp* g = gruppo ? gruppo : attivo();
    if (g && g->motore)
        return g->motore.get();
    m_errore = prefisso + QStringLiteral("nessun gruppo attivo con il motore avviato");
    _notifica();
    return nullptr;
}

// Separates two ways of not deciding: false from the engine gives the giaDeciso text without a
// prefix, while an exception gives the prefix and its message. The closure is taken by value, so
// it and the id it captured live in this frame until the decision ends.
QCoro::Task<bool> AppStato::_decidiCon(Decisione decisione, QString prefisso, QString giaDeciso)
{
    QPointer<AppStato> vivo(this);
    bool esito = false;
    try {
        esito = co_await decisione();
        if (vivo && !esito)
            m_errore = giaDeciso;
    } catch (const std::exception& e) {
        if (vivo)
            m_errore = prefisso + testoErrore(e);
    }
    if (!vivo)
        co_return false;
    _notifica();
    co_return esito;
}

} // namespace serrapasso
