// Setting a group up: its relay, this device's name, founding or joining.

#include "app_stato.h"
#include "core/proto/base64url.h"
#include "core/proto/errore_protocollo.h"
#include "core/proto/sodio.h"
#include "core/stato/norme.h"
#include "nome_predefinito.h"

#include <QCoroTimer>
#include <QHostInfo>
#include <QProcessEnvironment>
#include <sodium.h>

namespace serrapasso {

QCoro::Task<InfoGruppo> AppStato::leggiGruppo(QString indirizzo)
{
    co_return co_await serrapasso::leggiGruppo(&m_rete, std::move(indirizzo));
}

// A null argument means the active group. When there is none either, the error text is set and
// shown here, so callers only have to stop on a null result.
GruppoApp* AppStato::_gruppoOperazione(GruppoApp* gruppo)
{
    GruppoApp* g = gruppo ? gruppo : attivo();
    if (!g) {
        m_errore = QStringLiteral("nessun gruppo aperto: riavvia Serrapasso dopo aver risolto l'errore");
        _notifica();
    }
    return g;
}

// Stores what the relay said about the group, then saves. The order matters: settings first, then
// the vault client built from them, then the write to the archive.
QCoro::Task<> AppStato::impostaPostino(InfoGruppo info, GruppoApp* gruppo)
{
    QPointer<AppStato> vivo(this);
    GruppoApp* g = _gruppoOperazione(gruppo);
    if (!g)
        co_return;
    // Once "genesi" is stored the group is founded or joined, and its relay can no longer be
    // changed through this method.
    if (g->impostazione("genesi"))
        throw ErroreProtocollo(QStringLiteral("il gruppo è già configurato"));
    const Presenza presenza(*g);
    g->info = info;
    g->imposta("postino", info.postino);
    // An absent vault or name leaves the stored setting alone; passing the empty optional to
    // imposta would erase it.
    if (info.vault)
        g->imposta("vault", info.vault);
    if (info.nome)
        g->imposta("nome_gruppo", info.nome);
    _sostituisciVault(*g);
    co_await _salvaGruppo(g);
    // The application is tested before the group, since after a wait both may be gone and
    // _notifica needs this object.
    if (vivo && presenza.viva())
        _notifica();
}

QCoro::Task<> AppStato::impostaNome(QString nome, GruppoApp* gruppo)
{
    QPointer<AppStato> vivo(this);
    GruppoApp* g = _gruppoOperazione(gruppo);
    if (!g)
        co_return;
    const QString pulito = nome.trimmed();
    // A name of only spaces counts as none, and the computed default is then stored as if it had
    // been typed.
    g->imposta("nome", pulito.isEmpty() ? _nomePredefinito(g) : pulito);
    // The client receives the device name when it is constructed, so a new name needs a new
    // client.
    _sostituisciVault(*g);
    co_await _salvaGruppo(g);
    if (vivo)
        _notifica();
}

QString AppStato::_nomeDispositivo(const GruppoApp& gruppo) const
{
    return gruppo.impostazione("nome").value_or(_nomePredefinito(&gruppo));
}

// Only gathers the candidate names; the choice among them is made by nomePredefinito. A null group
// is allowed and just leaves out the person and the e-mail.
QString AppStato::_nomePredefinito(const GruppoApp* gruppo) const
{
    FontiNome fonti;
    if (gruppo) {
        fonti.persona = gruppo->collega();
        if (gruppo->motore)
            fonti.email = gruppo->motore->miaEmail();
    }
    const QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    // Testing with contains keeps a variable that is not set apart from one that is set but empty.
    if (ambiente.contains(QStringLiteral("USERNAME")))
        fonti.username = ambiente.value(QStringLiteral("USERNAME"));
    if (ambiente.contains(QStringLiteral("USER")))
        fonti.user = ambiente.value(QStringLiteral("USER"));
    fonti.accesso = nomeAccesso();
    fonti.host = QHostInfo::localHostName();
    return nomePredefinito(fonti);
}

// Founds a group on a relay already set by impostaPostino. The engine stays local until the relay
// has accepted the founding, so a failure leaves the group without a half-made one. Errors do not
// reach the caller: they end up in m_errore.
QCoro::Task<> AppStato::creaGruppo(QString email, QString nomeGruppo, QString nomePersona, GruppoApp* gruppo)
{
    QPointer<AppStato> vivo(this);
    m_errore.reset();
    GruppoApp* g = _gruppoOperazione(gruppo);
    if (!g)
        co_return;
    const Presenza presenza(*g);
    try {
        if (!g->postino())
            throw ErroreProtocollo(QStringLiteral("prima l'indirizzo del postino"));
        // A person left over from an earlier attempt to join would still be returned by collega(),
        // so it is erased before the engine is made.
        g->imposta("persona", std::nullopt);
        std::unique_ptr<Motore> motore = _creaMotore(*g);
        // With both names blank and an e-mail starting "anna@", the person becomes "anna" and so
        // does the group. A typed person name also serves as the group's name when that one is
        // blank.
        const QString persona =
            nomePersona.trimmed().isEmpty() ? email.section(QLatin1Char('@'), 0, 0) : nomePersona.trimmed();
        const QString nome = nomeGruppo.trimmed().isEmpty() ? persona : nomeGruppo.trimmed();
        co_await motore->creaGruppo(nome, email, persona);
        if (!vivo || !presenza.viva())
            co_return; // the group was dropped meanwhile: nothing of it to touch
        g->motore = std::move(motore);
        g->motore->impostaVault(g->vault.get()); // the vault client may have been replaced meanwhile
        // From here on the group counts as configured: impostaPostino and annullaNuovoGruppo both
        // look for this setting.
        g->imposta("genesi", g->motore->genesi());
        // A name already stored, for instance the one the relay gave to impostaPostino, wins over
        // the one just used.
        if (!g->impostazione("nome_gruppo"))
            g->imposta("nome_gruppo", nome);
        if (!g->impostazione("email") && !email.isEmpty())
            g->imposta("email", email);
        co_await _salvaGruppo(g);
        if (!vivo || !presenza.viva())
            co_return;
        co_await _avviaMotore(g);
    } catch (const std::exception& e) {
        if (!vivo || !presenza.viva())
            co_return;
        const QString testo = testoErrore(e);
        // The case is recognised by the wording of the error, so a change to that wording where it
        // is thrown would send it to the general message below.
        if (testo.contains(QLatin1String("genesi non ancora fissata"))) {
            const QString pub = g->io.pub();
            m_errore =
                QStringLiteral("Il postino non conosce ancora questo dispositivo come primo del gruppo. "
                               "Chiedi a Claude di fissare la genesi con la chiave ") +
                pub + QStringLiteral(" (codice ") + m_protocollo.codiceAbbinamento(pub) +
                QStringLiteral("), poi riprova.");
        } else {
            m_errore = QStringLiteral("creazione del gruppo: ") + testo;
        }
    }
    if (vivo)
        _notifica();
}

// Asks to be admitted, shows the code, then polls until another device confirms, the checks run
// out or the attempt is superseded. Every wait is followed by a check of what may have changed
// meanwhile.
QCoro::Task<> AppStato::unisciti(std::optional<QString> persona, GruppoApp* gruppo)
{
    QPointer<AppStato> vivo(this);
    m_errore.reset();
    GruppoApp* g = _gruppoOperazione(gruppo);
    if (!g)
        co_return;
    const Presenza presenza(*g);
    // Raising the counter makes any older loop for this group stale; this flow keeps its own
    // number to recognise itself after each wait.
    const int questo = ++g->tentativoIngresso;
    // Still this flow's to act on: the application, the group and this attempt.
    const auto attuale = [&] { return vivo && presenza.viva() && g->tentativoIngresso == questo; };
    try {
        if (!g->postino())
            throw ErroreProtocollo(QStringLiteral("prima l'indirizzo del postino"));
        // The address is normalised before it is stored. Without a person the setting is erased,
        // so one from an earlier attempt does not linger.
        g->imposta("persona", persona ? std::optional<QString>(normEmail(*persona)) : std::nullopt);
        // The default device name can depend on the person just stored, and the client carries
        // that name.
        _sostituisciVault(*g);
        co_await _salvaGruppo(g);
        if (!attuale())
            co_return;
        std::unique_ptr<Motore> motore = _creaMotore(*g);
        const Motore::Ingresso ingresso = co_await motore->chiediIngresso(g->collega());
        if (!attuale())
            co_return;
        // The code must be in place before the phase changes and the screen is told, because the
        // notification is what makes both visible.
        g->codiceIngresso = ingresso.codice;
        g->fase = Fase::ingresso;
        _notifica();
        for (int controllo = 0; controllo < controlliIngresso; ++controllo) {
            co_await QCoro::sleepFor(intervalloIngresso);
            if (!attuale() || g->fase != Fase::ingresso)
                co_return; // cancelled, dropped or superseded: the status text stays as it is
            // The genesis whose code the screen showed: another one is refused before it is kept.
            std::optional<QString> attesa = g->info ? g->info->genesi : std::nullopt;
            const bool ammesso = co_await motore->attendiIngresso(ingresso.id, std::move(attesa));
            if (!attuale() || g->fase != Fase::ingresso)
                co_return;
            if (!ammesso)
                continue;
            // The engine is moved out of the local pointer, which the loop would use again, so
            // every path from here must leave the function.
            g->motore = std::move(motore);
            g->motore->impostaVault(g->vault.get()); // the vault client may have been replaced meanwhile
            g->imposta("genesi", g->motore->genesi());
            co_await _salvaGruppo(g);
            // The admission is stored by now, so only the existence of the application and the
            // group is checked, no longer the attempt number.
            if (!vivo || !presenza.viva())
                co_return;
            co_await _avviaMotore(g);
            co_return;
        }
        // Reached only when every check went by without an answer. The minutes in the text are
        // fixed words and do not follow controlliIngresso or intervalloIngresso.
        if (g->fase == Fase::ingresso) {
            g->fase = Fase::configurazione;
            m_errore = QStringLiteral("nessuna conferma in 10 minuti: riprova");
        }
    } catch (const std::exception& e) {
        // A failure of a superseded attempt must not overwrite the phase or the message of the
        // newer one.
        if (!attuale())
            co_return;
        g->fase = Fase::configurazione;
        m_errore = QStringLiteral("ingresso nel gruppo: ") + testoErrore(e);
    }
    if (vivo)
        _notifica();
}

// Does not interrupt the polling loop, which may be asleep: the new number and phase make it end
// at its next check.
void AppStato::annullaIngresso(GruppoApp* gruppo)
{
    if (GruppoApp* g = gruppo ? gruppo : attivo()) {
        ++g->tentativoIngresso;
        g->fase = Fase::configurazione;
        _notifica();
    }
}

QCoro::Task<> AppStato::aggiungiGruppo()
{
    m_errore.reset();
    // Six bytes give eight base64url characters. Lowering the case and replacing "-" and "_"
    // leaves letters and digits only: "aB-9_kQz" becomes "abx9xkqz".
    QString id = b64u(byteCasuali(6)).toLower();
    for (QChar& c : id)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            c = u'x';
    GruppoApp* g = co_await _apriGruppo(id, Json::object());
    // The list of ids lives in the first group's settings. That group has the empty id and is left
    // out of it.
    Json ids = Json::array();
    for (const auto& gruppo : m_gruppi)
        if (!gruppo->id.isEmpty())
            ids.push_back(u8(gruppo->id));
    m_gruppi.front()->config["gruppi"] = ids;
    co_await _salvaGruppo(g);
    // The new group is taken to be the last in m_gruppi, so its index is the size less one.
    co_await scegliGruppo(static_cast<int>(m_gruppi.size()) - 1);
}

// Drops the active group only while it is still being set up: the first group and any with a
// genesis are left untouched.
QCoro::Task<> AppStato::annullaNuovoGruppo()
{
    GruppoApp* g = attivo();
    if (!g || g->id.isEmpty() || g->impostazione("genesi"))
        co_return;
    // The archive view is copied because the next step destroys the group that owns it. After that
    // g must not be followed, and flows holding a Presenza see it expire.
    const ArchivioConPrefisso vista = g->archivio;
    std::erase_if(m_gruppi, [g](const auto& p) { return p.get() == g; });
    Json ids = Json::array();
    for (const auto& gruppo : m_gruppi)
        if (!gruppo->id.isEmpty())
            ids.push_back(u8(gruppo->id));
    m_gruppi.front()->config["gruppi"] = ids;
    co_await vista.cancella(QStringLiteral("config"));
    co_await vista.cancella(QStringLiteral("dispositivo_pub"));
    co_await vista.cancella(QStringLiteral("dispositivo_seme"), true);
    co_await scegliGruppo(0);
}

// Fills in a missing name from the relay, and makes no request when there is a name already or no
// relay.
QCoro::Task<> AppStato::_completaNomeGruppo(GruppoApp* gruppo)
{
    QPointer<AppStato> vivo(this);
    const Presenza presenza(*gruppo);
    try {
        if (gruppo->impostazione("nome_gruppo") || !gruppo->postino())
            co_return;
        const QString indirizzo = *gruppo->postino();
        const InfoGruppo info = co_await leggiGruppo(indirizzo);
        if (!vivo || !presenza.viva())
            co_return;
        // The name is accepted only with the genesis this group already stores, so a relay now
        // serving another group cannot rename this one.
        if (info.nome && info.genesi && info.genesi == gruppo->impostazione("genesi")) {
            gruppo->imposta("nome_gruppo", info.nome);
            co_await _salvaGruppo(gruppo);
            if (vivo)
                _notifica();
        }
    } catch (...) {
        // A name is a nicety: the group works without it.
    }
}

} // namespace serrapasso
